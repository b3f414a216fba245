import { requireText } from "../agent";
import type { AgentAction } from "../types";
import { appendText, wordCount } from "./document";
import { markdownStore } from "./store";

// The scratchpad for the assistant and for other widgets (the quick note
// appends here). Every answer carries the whole document and its words.

const answer = (text: string) => ({ text, words: wordCount(text) });

const noInput = { type: "object" as const, properties: {}, required: [] };

export const agentActions: AgentAction[] = [
  {
    name: "markdown_get",
    description:
      "Return the Markdown source of the Trovane Markdown scratchpad. Returns { text, words } (text is an empty string when the scratchpad is blank). This is the raw Markdown, not rendered HTML.",
    inputSchema: noInput,
    handler: async () => answer((await markdownStore.load()).text),
  },
  {
    name: "markdown_append",
    description:
      "Append Markdown to the Trovane Markdown scratchpad, after a blank line so it stays its own block (nothing is overwritten — headings and lists you append keep working). Returns { text, words } with the full document after appending. Call markdown_get first if you need to read what's already there.",
    inputSchema: {
      type: "object",
      properties: { text: { type: "string", description: "The Markdown to append. Required, not blank." } },
      required: ["text"],
    },
    handler: async (input) => {
      const text = requireText(input.text, "text");
      await markdownStore.load();
      let next = "";
      await markdownStore.mutate((current) => {
        next = appendText(current.text, text);
        return { ...current, text: next };
      });
      return answer(next);
    },
  },
  {
    name: "markdown_set",
    description:
      "Replace the WHOLE Trovane Markdown scratchpad with the given Markdown. Almost always the user means markdown_append instead: use this only when they ask to rewrite or replace the document. It cannot blank the scratchpad (empty text is refused). The widget's undo (Ctrl+Z) reverts the write. Returns { text, words, previous } where previous is the document before.",
    inputSchema: {
      type: "object",
      properties: { text: { type: "string", description: "The new document, stored exactly as given. Required, not blank." } },
      required: ["text"],
    },
    handler: async (input) => {
      requireText(input.text, "text");
      const text = String(input.text);
      const previous = (await markdownStore.load()).text;
      await markdownStore.set({ text });
      return { ...answer(text), previous };
    },
  },
];
