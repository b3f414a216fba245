import { clipboardWriteConcealed } from "../../commands/clipboard";

// Copies the pairing code through the concealed write, which clipboard
// history and clipboard managers leave out.
export function copySecret(text: string): Promise<void> {
  return clipboardWriteConcealed(text);
}
