// The rejection codes the native side answers with and the page tells apart, and how any rejection
// becomes the text to compare with them. Every other rejection is already a sentence for the user.
// Kept apart from the bridge so that the pure modules need not import it.

export const BUSY = "BUSY";
export const CANCELLED = "CANCELLED";
export const NO_RECYCLE_BIN = "NO_RECYCLE_BIN";
export const STALE = "STALE";

/** A rejection reason as the text to compare with the codes or to show. */
export function errorMessage(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (typeof reason === "object" && reason !== null && "message" in reason) {
    const message = (reason as { message: unknown }).message;
    if (typeof message === "string") return message;
  }
  return "Unexpected error";
}
