import type { Translator } from "../../i18n";
import { readRefusal } from "../../lib/refusal";
import { errorText } from "../../log";

// The back end's refusals of an overlay, codes with the key of their text.
const OVERLAY_REFUSALS: Record<string, string> = {
  "needs-compositor": "float.overlayNeedsCompositor",
};

// A refusal worded in the interface language; any other failure as it came.
export function overlayRefusal(error: unknown, t: Translator["t"]): unknown {
  const code = readRefusal(errorText(error))?.code;
  return code !== undefined && Object.hasOwn(OVERLAY_REFUSALS, code) ? t(OVERLAY_REFUSALS[code]!) : error;
}
