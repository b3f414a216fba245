// The messages of the embedded players: YouTube's JS API (the frame's source
// carries enablejsapi=1) and Vimeo's player interface.

export const YOUTUBE_ORIGIN = "https://www.youtube-nocookie.com";
export const VIMEO_ORIGIN = "https://player.vimeo.com";

// What a player told the page.
export type FrameEvent =
  | { type: "ready" }
  // The second the player reached.
  | { type: "time"; t: number }
  | { type: "meta"; title: string }
  | { type: "ended" }
  | { type: "playing" }
  | { type: "stopped" };

// The events Vimeo's player is asked to send once it is ready.
export const VIMEO_EVENTS = ["play", "playProgress", "timeupdate", "pause", "finish", "ended"];
const VIMEO_PLAYING = ["play", "playProgress", "timeupdate", "playing"];
const VIMEO_STOPPED = ["pause", "finish", "ended"];

// YouTube's player state for a video that played to its end.
const YOUTUBE_ENDED = 0;

// An object, or JSON text of one.
function messageObject(data: unknown): Record<string, unknown> | null {
  let value = data;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function youtubeEvents(data: unknown): FrameEvent[] {
  const message = messageObject(data);
  if (!message) return [];
  if (message.event === "onReady") return [{ type: "ready" }];
  if (message.event === "onStateChange") return message.info === YOUTUBE_ENDED ? [{ type: "ended" }] : [];
  if (message.event !== "infoDelivery" && message.event !== "initialDelivery") return [];
  const info = messageObject(message.info);
  if (!info) return [];
  const events: FrameEvent[] = [];
  // The first delivery tells where the player sits before it plays, not a second reached.
  const t = info.currentTime;
  if (message.event === "infoDelivery" && typeof t === "number" && Number.isFinite(t) && t >= 0) events.push({ type: "time", t });
  const title = messageObject(info.videoData)?.title;
  if (typeof title === "string" && title !== "") events.push({ type: "meta", title });
  if (info.playerState === YOUTUBE_ENDED) events.push({ type: "ended" });
  return events;
}

export function vimeoEvent(data: unknown): FrameEvent | null {
  const event = messageObject(data)?.event;
  if (typeof event !== "string") return null;
  if (event === "ready") return { type: "ready" };
  if (VIMEO_PLAYING.includes(event)) return { type: "playing" };
  if (VIMEO_STOPPED.includes(event)) return { type: "stopped" };
  return null;
}

// Asks YouTube's player to send its events to this page.
export function youtubeListening(id: number): string {
  return JSON.stringify({ event: "listening", id, channel: "widget" });
}

export function youtubeCommand(func: string): string {
  return JSON.stringify({ event: "command", func, args: [] });
}

export function vimeoCall(method: string, value: unknown): string {
  return JSON.stringify({ method, value });
}
