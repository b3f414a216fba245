import { clipboardHistory } from "../../commands/clipboard";
import type { AgentAction } from "../types";
import { clipboardConfig } from "./history";

const ENTRY_CAP = 4_096;

export const agentActions: AgentAction[] = [
  {
    name: "clipboard_history",
    description:
      "Read the user's recent clipboard history in Trovane, newest first. This is an IN-MEMORY, opt-in history of TEXT the user copied — it is not written to disk and it is lost when Trovane closes or the widget is turned off. Use it to act on something the user just copied without asking them to paste it again. It does NOT read the clipboard right now: it returns what was already captured, so it never triggers a transfer from another Apple device. Entries a password manager flagged as secret, files, and anything from another device's clipboard were never captured and cannot appear here. An entry too large for this response comes back with `omitted: true` and its size instead of a shortened text — it was NOT truncated, and there is no way to fetch it through this tool. To save one of these texts for later, call library_add with it.",
    inputSchema: {
      type: "object",
      properties: {
        limit: { type: "number", description: "Max entries to return, newest first. Default 5. The history itself holds only a handful of entries." },
      },
    },
    handler: async (input) => {
      let limit = 5;
      if (input.limit !== undefined && input.limit !== null) {
        const number = Number(input.limit);
        if (!Number.isFinite(number) || number <= 0) throw new Error("'limit' must be a positive number.");
        limit = Math.floor(number);
      }
      const config = await clipboardConfig().load();
      const entries = await clipboardHistory();
      const encoder = new TextEncoder();
      const items = entries.slice(0, limit).map((text, index) => {
        const bytes = encoder.encode(text).length;
        if (bytes > ENTRY_CAP)
          return {
            index,
            bytes,
            omitted: true,
            reason: `too large for this response (${bytes} bytes, the cap is ${ENTRY_CAP}). It was NOT truncated: the text is not available through this tool. The user can save it with the "Add to Library" action on that row.`,
          };
        return { index, bytes, text };
      });
      const enabled = config.enabled === true;
      return {
        enabled,
        total: entries.length,
        items,
        ...(enabled
          ? {}
          : {
              note: "The clipboard history is turned OFF, so nothing is being captured. Ask the user to turn it on in the Clipboard widget if they want this to work — do not report an empty list as 'you haven't copied anything'.",
            }),
      };
    },
  },
];
