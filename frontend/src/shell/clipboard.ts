import { appVersion, writeText } from "../host";
import { boundaryCopyText } from "./crash";

// Clipboard writes of the crash surfaces; they answer whether it worked.
export async function writeClipboard(text: string): Promise<boolean> {
  try {
    await writeText(text);
    return true;
  } catch {
    return false;
  }
}

let version: Promise<string | null> | null = null;
let answered: string | null = null;

// `known`, when given by the first caller, answers instead of a call of its
// own unless it answers nothing.
export function versionOnce(known?: Promise<string | null>): Promise<string | null> {
  version ??= (known ?? Promise.resolve(null))
    .then((value) => value ?? appVersion())
    .catch(() => null)
    .then((value) => (answered = value));
  return version;
}

// The version once versionOnce has answered, else null.
export function versionAnswered(): string | null {
  return answered;
}

export async function copyWithProduct(text: string): Promise<boolean> {
  return writeClipboard(boundaryCopyText(text, await versionOnce()));
}
