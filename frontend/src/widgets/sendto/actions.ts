import { emit } from "../../host";
import { requireText } from "../agent/args";
import type { AgentAction } from "../types";
import { baseName } from "./model";
import { ATTACH_EVENT, setPendingAttachment } from "./pending";

export interface SendToActionDeps {
  // Fails with the shell's text when the widget cannot be shown.
  reveal(id: string): Promise<void>;
  announce(path: string): void;
}

export function makeSendToActions(deps: SendToActionDeps): AgentAction[] {
  return [
    {
      name: "sendto_attach",
      description:
        "Attach a local file to the 'Send to another computer' panel and reveal it, exactly as if the user had dropped the file there. It does NOT send anything: the user still picks the target computer and clicks Send, and the receiving computer still has to accept. Use it to hand a file you just produced (a capture, an export) to the LAN sender.",
      inputSchema: {
        type: "object",
        properties: {
          path: {
            type: "string",
            description:
              "Absolute path of the file to attach, in the format of the running OS (e.g. /Users/me/Desktop/shot.png on macOS, C:\\Users\\me\\Desktop\\shot.png on Windows).",
          },
        },
        required: ["path"],
      },
      outputSchema: {
        type: "object",
        properties: {
          attached: { type: "string", description: "The path left attached in the panel." },
          filename: { type: "string", description: "Its file name, extension included." },
        },
      },
      handler: async (input: Record<string, unknown>) => {
        const path = requireText(input.path, "path", { hint: "absolute file path" });
        setPendingAttachment(path);
        deps.announce(path);
        await deps.reveal("sendto");
        return { attached: path, filename: baseName(path) };
      },
    },
  ];
}

export const sendToActions = makeSendToActions({
  reveal: async (id) => {
    await emit("trovane:goto-widget", { id });
  },
  announce: (path) => {
    window.dispatchEvent(new CustomEvent(ATTACH_EVENT, { detail: path }));
  },
});
