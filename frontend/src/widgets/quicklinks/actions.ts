import { now } from "../../lib/clock";
import { onlyMatch, requireText } from "../agent";
import type { AgentAction } from "../types";
import { editLink, isValidTarget, kindOf, makeLink, matchLinks, normalizeLinks, searchLinks, SORTS, type LinkSort, type QuickLink } from "./model";
import { linksStore, mutateLinks } from "./store";

// The saved links' agent actions: list, add and edit. Opening a link is the
// user's own act and is not offered here.

export function answerOf(link: QuickLink) {
  return {
    id: link.id,
    title: link.title,
    url: link.url,
    kind: kindOf(link.url),
    note: link.note,
    favorite: link.favorite,
    uses: link.uses,
    updatedAt: link.updatedAt,
  };
}

const current = async () => normalizeLinks((await linksStore().load()).links);
const optionalText = (value: unknown): string | undefined => (value === undefined || value === null ? undefined : String(value));

const invalidTarget = (url: string) =>
  new Error(`"${url}" is not a valid target. Pass an http(s) URL (or a bare host like "example.com"), or an absolute local path.`);

export function makeLinkActions(deps: { newId(): string } = { newId: () => crypto.randomUUID() }): AgentAction[] {
  return [
    {
      name: "quicklinks_list",
      description:
        "List the links the user saved in the Trovane Quick Links widget (web URLs and local folder/file paths), favourites first. Useful to answer 'where did I save that' or to find a URL the user mentioned before. Note this only READS the list — opening a link is not available to agents.",
      inputSchema: {
        type: "object",
        properties: {
          query: { type: "string", description: "Text contained in the title, URL or note." },
          sort: { type: "string", enum: [...SORTS], description: "Default 'recent'." },
          limit: { type: "number", description: "At most this many links. Default 30." },
        },
      },
      handler: async (input) => {
        const sort = optionalText(input.sort) ?? "recent";
        if (!(SORTS as readonly string[]).includes(sort)) throw new Error("'sort' must be one of: recent, used, alpha.");
        const limit = input.limit === undefined || input.limit === null ? 30 : Number(input.limit);
        if (!Number.isFinite(limit) || limit <= 0) throw new Error("'limit' must be a positive number.");
        const found = searchLinks(await current(), optionalText(input.query) ?? "", sort as LinkSort);
        return { total: found.length, links: found.slice(0, Math.floor(limit)).map(answerOf) };
      },
    },
    {
      name: "quicklinks_add",
      description:
        'Save a link in the Trovane Quick Links widget so the user can find it later. Accepts a web URL (a bare host like "example.com" gets https:// added) or an absolute local path to a folder/file. Saving does NOT open it. Returns the created link.',
      inputSchema: {
        type: "object",
        properties: {
          url: { type: "string", description: "An http(s) URL, a bare host, or an absolute local path." },
          title: { type: "string", description: "Optional; defaults to the host or the last path segment." },
          note: { type: "string", description: "Optional note." },
        },
        required: ["url"],
      },
      handler: async (input) => {
        const url = requireText(input.url, "url");
        const id = deps.newId();
        const link = makeLink({ url, title: optionalText(input.title), note: optionalText(input.note) }, id, now());
        if (link === null) throw invalidTarget(url);
        await mutateLinks((links) => [link, ...links]);
        const saved = (await current()).find((candidate) => candidate.id === id);
        if (saved === undefined) throw new Error("Link was not saved (invalid target?).");
        return answerOf(saved);
      },
    },
    {
      name: "quicklinks_update",
      description:
        "Edit a link saved in the Trovane Quick Links widget. 'link' is its id (preferred) or a unique piece of its title; a reference that matches several links is refused, so the wrong one is never written over. Only the given fields change (an empty note clears it, an empty title gives the default title); a new url is checked like quicklinks_add. It does not open the link. Returns the link.",
      inputSchema: {
        type: "object",
        properties: {
          link: { type: "string", description: "Link id (preferred) or a unique piece of its title." },
          url: { type: "string", description: "New target." },
          title: { type: "string", description: "New title." },
          note: { type: "string", description: "New note." },
        },
        required: ["link"],
      },
      handler: async (input) => {
        const reference = requireText(input.link, "link", { hint: "link id or title" });
        const links = await current();
        const target = onlyMatch(
          matchLinks(links, reference),
          reference,
          (link) => link.title,
          `No link matches "${reference}". Use quicklinks_list to find it.`,
        );
        const url = optionalText(input.url) ?? target.url;
        if (!isValidTarget(url)) throw invalidTarget(url);
        const title = optionalText(input.title) ?? target.title;
        const note = optionalText(input.note) ?? target.note;
        await mutateLinks((list) => editLink(list, target.id, { url, title, note }, now()));
        const saved = (await current()).find((link) => link.id === target.id);
        if (saved === undefined) throw new Error("Link disappeared while saving.");
        return answerOf(saved);
      },
    },
  ];
}

export const linkActions = makeLinkActions();
