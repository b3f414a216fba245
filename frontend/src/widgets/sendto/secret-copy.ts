import { writeText } from "../../host";

// Copies the pairing code.
// FIXME: through the concealed clipboard write (clipboardWriteConcealed in
// commands/clipboard.ts), so clipboard history skips it, once that wrapper is
// in this tree; until then the plain write.
export function copySecret(text: string): Promise<void> {
  return writeText(text);
}
