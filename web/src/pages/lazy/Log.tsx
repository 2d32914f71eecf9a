// A page loaded on first use or by the idle preloader.
import { LogPage } from '../log/LogPage';

export default function Log() {
  return <LogPage />;
}
