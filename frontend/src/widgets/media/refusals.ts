import { readRefusal } from "../../lib/refusal";

// The back end refuses to open a file with a player as a code and its
// values (see readRefusal); each is worded here in the interface language.
// A text none matches is shown as it came.
const PLAYER_REFUSALS: Record<string, string> = {
  "home-unknown": "homeUnknown",
  "file-gone": "fileGone",
  "player-missing": "playerMissing",
  "player-failed": "playerFailed",
};

// Why a player did not start, by its errno; another keeps the system's text.
const START_ERRORS: Record<string, string> = {
  "2": "missingPart",
  "8": "notProgram",
  "13": "denied",
};

type Translate = (key: string, values?: Record<string, string>) => string;

export function playerRefusalText(error: string, t: Translate): string {
  const refusal = readRefusal(error);
  if (refusal === null || !Object.hasOwn(PLAYER_REFUSALS, refusal.code)) return error;
  const values = { ...refusal.values };
  const errno = values.errno;
  if (errno !== undefined && Object.hasOwn(START_ERRORS, errno)) values.error = t(`media.local.refusal.${START_ERRORS[errno]}`);
  return t(`media.local.refusal.${PLAYER_REFUSALS[refusal.code]}`, values);
}
