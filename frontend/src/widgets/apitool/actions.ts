import { requireText } from "../agent";
import { now } from "../../lib/clock";
import type { AgentAction } from "../types";
import { addRequest, displayTitle, type ApiRequest } from "./model";
import { loadApiTool, mutateApiTool } from "./store";
import { exportCurl, importCurl, redactedUrl, requestVariables, type ImportError } from "./templates";

// The API tool's agent actions. Listing and export only read; the import
// writes the widget's store and nothing else. No answer carries a secret:
// literal ones leave as {{VARIABLES}}.

const IMPORT_ERRORS: Record<string, string> = {
  curlEmpty: "The curl argument was empty.",
  curlQuotes: "Unbalanced quotes in the command — it looks truncated.",
  curlNoCommand: "No `curl` command found in the string.",
  curlNoUrl: "The command has no URL.",
};

export function importErrorText(error: ImportError): string {
  if (error.startsWith("curlMethod:"))
    return `Method ${error.slice("curlMethod:".length)} is not one this widget can store (GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS).`;
  return IMPORT_ERRORS[error] ?? error;
}

const optionalText = (value: unknown): string => (value === undefined || value === null ? "" : String(value));

const matchesText = (request: ApiRequest, wanted: string) => displayTitle(request).toLowerCase().includes(wanted) || request.url.toLowerCase().includes(wanted);

export function makeApiToolActions(deps: { newId(): string } = { newId: () => crypto.randomUUID() }): AgentAction[] {
  return [
    {
      name: "apitool_list",
      description:
        "List the HTTP request templates saved in the Trovane API widget (read-only; nothing is sent). Templates hold no credentials: secrets are {{VARIABLES}} the user fills in when sending, and only header names are listed, never their values.",
      inputSchema: {
        type: "object",
        properties: {
          query: { type: "string", description: "Text contained in the request's title or URL." },
          limit: { type: "number", description: "At most this many requests. Default 40." },
        },
      },
      handler: async (input) => {
        const limit = input.limit === undefined || input.limit === null ? 40 : Number(input.limit);
        if (!Number.isFinite(limit) || limit < 1) throw new Error("limit must be a positive number.");
        const wanted = optionalText(input.query).trim().toLowerCase();
        const found = (await loadApiTool()).requests.filter((request) => wanted === "" || matchesText(request, wanted));
        return {
          total: found.length,
          truncated: found.length > limit,
          requests: found.slice(0, Math.floor(limit)).map((request) => ({
            id: request.id,
            title: displayTitle({ ...request, url: redactedUrl(request.url) }),
            method: request.method,
            url: redactedUrl(request.url),
            category: request.category,
            favorite: request.favorite,
            vars: requestVariables(request),
            headerNames: request.headers.map((row) => row.name).filter((name) => name.trim() !== ""),
            uses: request.uses,
            updatedAt: request.updatedAt,
          })),
        };
      },
    },
    {
      name: "apitool_curl",
      description:
        "Export one saved request of the Trovane API widget as a curl command (read-only; nothing is sent). The {{VARIABLES}} stay literal, so the command will not run until they are filled in, and no token shows in the output.",
      inputSchema: {
        type: "object",
        properties: { request: { type: "string", description: "The request's id, or a unique piece of its title or URL." } },
        required: ["request"],
      },
      handler: async (input) => {
        const reference = requireText(input.request, "request");
        const requests = (await loadApiTool()).requests;
        const exact = requests.find((request) => request.id === reference);
        const wanted = reference.toLowerCase();
        const found = exact ? [exact] : requests.filter((request) => matchesText(request, wanted));
        if (found.length === 0) throw new Error(`No saved request matches "${reference}".`);
        if (found.length > 1) {
          const names = found.map((request) => `${displayTitle({ ...request, url: redactedUrl(request.url) })} (${request.id})`).join(", ");
          throw new Error(`"${reference}" matches ${found.length} requests: ${names}. Use the id.`);
        }
        const request = found[0]!;
        return { title: displayTitle({ ...request, url: redactedUrl(request.url) }), curl: exportCurl(request), vars: requestVariables(request) };
      },
    },
    {
      name: "apitool_import_curl",
      description:
        "Save a curl command as a request template in the Trovane API widget. It writes only the widget's own list (nothing is sent); literal credentials are replaced by {{VARIABLES}} before saving, and anything the template cannot represent is reported in 'warnings'.",
      inputSchema: {
        type: "object",
        properties: {
          curl: { type: "string", description: "The whole curl command, continuation lines allowed." },
          title: { type: "string", description: "Optional title; defaults to the method and host." },
          category: { type: "string", description: "Optional category; added to the widget's list when new." },
        },
        required: ["curl"],
      },
      handler: async (input) => {
        const command = requireText(input.curl, "curl", { trim: false });
        const result = importCurl(command);
        if (!result.ok) throw new Error(importErrorText(result.error));
        const id = deps.newId();
        const title = optionalText(input.title).trim() || result.title;
        const category = optionalText(input.category).trim();
        await mutateApiTool((data) => addRequest(data, { ...result.fields, title, category }, id, now()));
        return {
          id,
          title,
          method: result.fields.method,
          url: result.fields.url,
          vars: requestVariables(result.fields),
          templated: result.replacements.map((replacement) => replacement.header),
          warnings: result.warnings,
          undo: "Ctrl+Z (Cmd+Z on Mac) on the widget undoes this.",
        };
      },
    },
  ];
}

export const apiToolActions = makeApiToolActions();
