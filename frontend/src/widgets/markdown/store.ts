import { createStore } from "../../store";

export interface MarkdownData {
  version: number;
  text: string;
  // Left by earlier versions; the view lives in markdown.view now.
  view?: unknown;
}

export interface MarkdownViewState {
  version: number;
  view: string | null;
}

export const markdownStore = createStore<MarkdownData>("markdown.data", { version: 1, text: "" });
export const markdownViewStore = createStore<MarkdownViewState>("markdown.view", { version: 1, view: null });
