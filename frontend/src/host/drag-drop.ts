import { listen } from "./events";
import { invoke } from "./invoke";

// The current window's file drags. Enter, over and leave come from the
// page's own drag events (positions in physical pixels); the dropped paths
// come from the host, which alone knows them. Where no desktop delivers
// drops (the headless host), the page reports the file URIs of its drop.

export interface DragPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: DragPosition }
  | { type: "over"; position: DragPosition }
  | { type: "drop"; paths: string[]; position: DragPosition }
  | { type: "leave" };

export const HOST_DROP_EVENT = "trovane://drag-drop";

interface HostDrop {
  paths: string[];
  position: DragPosition;
}

function physical(event: DragEvent): DragPosition {
  const ratio = typeof window === "undefined" ? 1 : window.devicePixelRatio || 1;
  return { x: Math.round(event.clientX * ratio), y: Math.round(event.clientY * ratio) };
}

function carriesFiles(event: DragEvent): boolean {
  const types = event.dataTransfer?.types;
  if (!types) return false;
  return Array.from(types).some((type) => type === "Files" || type === "text/uri-list");
}

// The local paths of a "text/uri-list" (comments and other schemes left out).
export function pathsFromUriList(list: string): string[] {
  const paths: string[] = [];
  for (const raw of list.split(/\r?\n/)) {
    const line = raw.trim();
    if (line === "" || line.startsWith("#")) continue;
    try {
      const url = new URL(line);
      if (url.protocol !== "file:" || (url.host !== "" && url.host !== "localhost")) continue;
      paths.push(decodeURIComponent(url.pathname));
    } catch {
      // Not an address: ignored.
    }
  }
  return paths;
}

export function onDragDropEvent(handler: (event: DragDropEvent) => void): () => void {
  let depth = 0;
  let lastPosition: DragPosition = { x: 0, y: 0 };
  const enter = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth += 1;
    lastPosition = physical(event);
    if (depth === 1) handler({ type: "enter", paths: [], position: lastPosition });
  };
  const over = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    lastPosition = physical(event);
    handler({ type: "over", position: lastPosition });
  };
  const leave = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) handler({ type: "leave" });
  };
  const drop = (event: DragEvent) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    depth = 0;
    lastPosition = physical(event);
    const paths = pathsFromUriList(event.dataTransfer?.getData("text/uri-list") ?? "");
    if (paths.length > 0) {
      // Refused where the desktop delivers drops itself: its event follows.
      void invoke("plugin:window|report_page_drop", { paths }).catch(() => undefined);
    } else {
      handler({ type: "leave" });
    }
  };
  window.addEventListener("dragenter", enter);
  window.addEventListener("dragover", over);
  window.addEventListener("dragleave", leave);
  window.addEventListener("drop", drop);
  let ended = false;
  let stopHost: (() => Promise<void>) | null = null;
  void listen<HostDrop>(HOST_DROP_EVENT, (event) => {
    depth = 0;
    const { paths } = event.payload;
    const position = event.payload.position.x === 0 && event.payload.position.y === 0 ? lastPosition : event.payload.position;
    handler({ type: "drop", paths, position });
  })
    .then((unlisten) => {
      if (ended) void unlisten();
      else stopHost = unlisten;
    })
    .catch(() => undefined);
  return () => {
    ended = true;
    window.removeEventListener("dragenter", enter);
    window.removeEventListener("dragover", over);
    window.removeEventListener("dragleave", leave);
    window.removeEventListener("drop", drop);
    if (stopHost) void stopHost();
  };
}

export { assetUrl } from "./schemes";
