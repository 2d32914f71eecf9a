// The value every control of the manage page shares: while `isLoading`, the
// buttons and checkboxes that take it are disabled.
import { createContext, useContext } from 'react';

export interface PageContextValue {
  isLoading: boolean;
}

export const PageContext = createContext<PageContextValue>({ isLoading: false });
export const usePageContext = () => useContext(PageContext);
