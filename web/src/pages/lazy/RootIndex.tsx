// A page loaded on first use or by the idle preloader.

export default function RootIndex() {
  return null;
}
