// The document's plain-text rules, kept apart from the renderer so the agent
// actions load without markdown-it.

export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function appendText(document: string, text: string): string {
  const kept = document.trimEnd();
  return kept === "" ? text : `${kept}\n\n${text}`;
}
