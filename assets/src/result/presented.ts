// What each way of showing an answer hands back to the view. A module of its
// own, so the presenters and the one choosing among them need not import
// each other.

export interface Presentation {
  /** The new `clean` text, or null to leave it as it was. */
  clean: string | null;
  /** A block to place right after the content block (the change count). */
  after: HTMLElement | null;
}
