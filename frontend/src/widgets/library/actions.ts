import { moduleLogger } from "../../log";
import { requireText } from "../agent";
import type { AgentAction } from "../types";
import {
  addSnippetUnlessPresent,
  filterSnippets,
  fullSnippet,
  libraryFull,
  LIBRARY_MAX_BODY_BYTES,
  LIBRARY_MAX_SNIPPETS,
  normalizeLibrary,
  parseTags,
  resolveSnippetRef,
  SEARCH_DEFAULT_LIMIT,
  snippetPreview,
  SORTS,
  updateSnippet,
  utf8Bytes,
  validateBody,
  type LibrarySort,
  type Snippet,
} from "./model";
import { libraryStore, mutateLibrary } from "./store";

// The library's actions for the assistant and for other widgets.

const log = moduleLogger("library");

function tooLarge(bytes: number): Error {
  return new Error(
    `That body is too large for the Library: ${bytes} bytes, and the limit is ${LIBRARY_MAX_BODY_BYTES}. The Library lives in one file that gets read and written WHOLE on every change, so an oversized snippet slows down every later edit and copy. Save the part that is actually reusable, or split it into several snippets.`,
  );
}

function tagsArgument(value: unknown): string[] {
  return parseTags(Array.isArray(value) ? value.map(String).join(",") : typeof value === "string" ? value : []);
}

function limitArgument(value: unknown): number {
  if (value === undefined || value === null) return SEARCH_DEFAULT_LIMIT;
  const limit = Number(value);
  if (!Number.isFinite(limit) || limit <= 0) throw new Error("'limit' must be a positive number.");
  return Math.floor(limit);
}

async function snippets(): Promise<Snippet[]> {
  return normalizeLibrary(await libraryStore().load()).snippets;
}

export const agentActions: AgentAction[] = [
  {
    name: "library_search",
    description:
      "Search the user's Library of reusable texts in Trovane (prompts, email templates, snippets), favourites first. Returns a PREVIEW of each body (first 160 chars) plus its id — call library_get with that id to read the whole thing. With no arguments it returns the most recent snippets. Use this before writing something from scratch: the user may already have a saved version.",
    inputSchema: {
      type: "object",
      properties: {
        query: {
          type: "string",
          description: "Free text matched against titles, bodies AND tags. A `#tag` token in here filters by that tag. Omit to list everything.",
        },
        category: {
          type: "string",
          description:
            'Restrict to one category (exact path, e.g. "Prompts" or "Prompts/Ventas" — a parent includes its subfolders). Pass "" for uncategorised snippets. Omit for all categories.',
        },
        tags: { type: "array", items: { type: "string" }, description: "Only snippets carrying ALL of these tags (case-insensitive)." },
        sort: {
          type: "string",
          enum: SORTS,
          description:
            "Order of the results: 'recent' (default, last edited first), 'used' (most copied first), 'alpha' by title. Favourites always come first.",
        },
        limit: { type: "number", description: `Max snippets to return. Default ${SEARCH_DEFAULT_LIMIT}.` },
      },
    },
    handler: async (input) => {
      const sort = input.sort === undefined || input.sort === null ? "recent" : String(input.sort);
      if (!SORTS.includes(sort as LibrarySort)) throw new Error("'sort' must be one of: recent, used, alpha.");
      const limit = limitArgument(input.limit);
      const found = filterSnippets(await snippets(), {
        category: input.category === undefined || input.category === null ? null : String(input.category),
        text: input.query === undefined || input.query === null ? "" : String(input.query),
        tags: Array.isArray(input.tags) ? input.tags.map(String) : [],
        sort: sort as LibrarySort,
      });
      return { total: found.length, snippets: found.slice(0, limit).map(snippetPreview) };
    },
  },
  {
    name: "library_get",
    description:
      "Read one Library snippet in full. 'snippet' is its id (preferred, from library_search) or a unique piece of its TITLE. Errors if the reference matches zero or several snippets — search first and retry with the id. When the result has a non-empty `variables` list, the body is a TEMPLATE: replace each `{{name}}` before using it, don't paste it verbatim.",
    inputSchema: {
      type: "object",
      properties: { snippet: { type: "string", description: "Snippet id, or title text uniquely identifying it." } },
      required: ["snippet"],
    },
    handler: async (input) => fullSnippet(resolveSnippetRef(await snippets(), requireText(input.snippet, "snippet"))),
  },
  {
    name: "library_add",
    description:
      "Save a reusable text to the user's Library in Trovane — something they will want again later (a prompt, an email template, a snippet). Not a scratchpad: for a quick jotting use note_append, and for something to DO use tasks_add. A category that does not exist yet is created; use '/' to nest it (\"Prompts/Code review\"). Write `{{placeholders}}` where the text has holes to fill in — Trovane asks for them when the user copies it. Saving a body that is already in the Library does NOT create a duplicate: it returns the existing snippet with `alreadyExisted: true`, which is a normal outcome to report, not an error to retry. Returns the snippet.",
    inputSchema: {
      type: "object",
      properties: {
        body: { type: "string", description: "The text to save. Required, non-empty." },
        title: { type: "string", description: "Short label. Defaults to the body's first line when omitted." },
        category: { type: "string", description: 'Category path (e.g. "Prompts", "Prompts/Ventas"). Created if new. Omit to leave it uncategorised.' },
        tags: {
          type: "array",
          items: { type: "string" },
          description: 'Free labels, orthogonal to the category (e.g. ["cliente","frío"]). Lowercased on the way in.',
        },
      },
      required: ["body"],
    },
    handler: async (input) => {
      const body = requireText(input.body, "body");
      const bytes = utf8Bytes(body);
      if (bytes > LIBRARY_MAX_BODY_BYTES) throw tooLarge(bytes);
      const id = crypto.randomUUID();
      const tags = input.tags === undefined || input.tags === null ? [] : tagsArgument(input.tags);
      let outcome: ReturnType<typeof addSnippetUnlessPresent> | null = null;
      let full = false;
      await mutateLibrary((current) => {
        outcome = addSnippetUnlessPresent(
          current,
          {
            body,
            title: input.title === undefined || input.title === null ? "" : String(input.title),
            category: input.category === undefined || input.category === null ? "" : String(input.category),
            tags,
          },
          id,
          Date.now(),
        );
        full = outcome.snippet === null && libraryFull(current);
        return outcome.state;
      });
      const done = outcome as ReturnType<typeof addSnippetUnlessPresent> | null;
      if (full) throw new Error(`The Library is full: it holds at most ${LIBRARY_MAX_SNIPPETS} snippets. Delete some before saving more.`);
      if (done === null || done.snippet === null) throw new Error("Snippet was not saved (empty body?).");
      log.info(
        `add outcome=${done.alreadyExisted ? "already" : "saved"} bytes=${bytes} id=${done.snippet.id} cat=${input.category === undefined || input.category === null ? "no" : "yes"} tags=${tags.length}`,
      );
      return { ...fullSnippet(done.snippet), alreadyExisted: done.alreadyExisted };
    },
  },
  {
    name: "library_update",
    description:
      "Edit an existing Library snippet: its body, title, category or tags. 'snippet' is its id (preferred) or a unique piece of its TITLE; errors listing the candidates when it matches zero or several, so it never writes over the wrong one. Only the fields you pass change — omitting `body` keeps the current text. Use this to fix or improve a saved text instead of adding a near-duplicate. Returns the updated snippet.",
    inputSchema: {
      type: "object",
      properties: {
        snippet: { type: "string", description: "Snippet id, or title text uniquely identifying it." },
        body: { type: "string", description: "New full text. Omit to keep the current one." },
        title: { type: "string", description: "New label. Omit to keep it." },
        category: { type: "string", description: 'New category path ("" moves it to uncategorised). Created if new. Omit to keep it.' },
        tags: { type: "array", items: { type: "string" }, description: "REPLACES the tag list (pass [] to clear it). Omit to keep the current tags." },
      },
      required: ["snippet"],
    },
    handler: async (input) => {
      const target = resolveSnippetRef(await snippets(), requireText(input.snippet, "snippet"));
      let body = target.body;
      if (input.body !== undefined && input.body !== null) {
        body = requireText(input.body, "body");
        if (validateBody(body, target.body) === "tooLarge") throw tooLarge(utf8Bytes(body));
      }
      const change = {
        body,
        title: input.title === undefined || input.title === null ? target.title : String(input.title),
        category: input.category === undefined || input.category === null ? target.category : String(input.category),
        tags: input.tags === undefined || input.tags === null ? undefined : tagsArgument(input.tags),
      };
      await mutateLibrary((current) => updateSnippet(current, target.id, change, Date.now()));
      const saved = (await snippets()).find((snippet) => snippet.id === target.id);
      if (!saved) throw new Error("Snippet disappeared while saving.");
      return fullSnippet(saved);
    },
  },
];
