import { useEffect, useRef, useState } from "react";
import { useSuspendHold } from "../../lib/suspend-hold";
import { VIMEO_EVENTS, VIMEO_ORIGIN, YOUTUBE_ORIGIN, vimeoCall, vimeoEvent, youtubeCommand, youtubeEvents, youtubeListening, type FrameEvent } from "./embeds";
import { endItem, savePlayed, savedSeconds, setTitle } from "./library";
import { classifyMediaUrl, vimeoPlayer, youtubeEmbed } from "./model";

// A frame counts as playing this long after its last sign of playback.
const PLAYING_MS = 10_000;
// YouTube's player answers once it heard "listening"; until then it is asked again.
const LISTEN_MS = 1000;
const LISTEN_TRIES = 15;

let nextListenerId = 1;

// Tells an embedded player to turn its sound on or off.
function applyMute(frame: HTMLIFrameElement | null, kind: string, muted: boolean): void {
  const target = frame?.contentWindow;
  if (!target) return;
  if (kind === "youtube") target.postMessage(youtubeCommand(muted ? "mute" : "unMute"), YOUTUBE_ORIGIN);
  if (kind === "vimeo") target.postMessage(vimeoCall("setVolume", muted ? 0 : 1), VIMEO_ORIGIN);
}

// The source of a text's frame: YouTube from the later of the saved second and the link's start.
function frameSource(url: string, muted: boolean): string {
  const item = classifyMediaUrl(url);
  if (item.kind === "youtube") return youtubeEmbed(item.id, Math.max(savedSeconds(url), item.start), muted);
  if (item.kind === "vimeo") return vimeoPlayer(item.id, item.hash, muted);
  return item.kind === "iframe" ? item.url : "";
}

interface EmbedFrameProps {
  url: string;
  muted: boolean;
  title: string;
  className: string;
  // Keeps a hidden popover from suspending the widget while the frame plays.
  holdWhilePlaying: boolean;
}

// A YouTube, Vimeo or other page's frame. The players' messages save
// YouTube positions, title the lists, end items and tell when they play.
export function EmbedFrame({ url, muted, title, className, holdWhilePlaying }: EmbedFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const item = classifyMediaUrl(url);
  const kind = item.kind;
  const id = kind === "youtube" || kind === "vimeo" ? item.id : "";
  // Built once per text; later changes of sound go by message.
  const [src] = useState(() => frameSource(url, muted));
  const mutedRef = useRef(muted);
  mutedRef.current = muted;
  const heard = useRef(false);
  const listening = useRef<ReturnType<typeof setInterval> | null>(null);
  const [playing, setPlaying] = useState(false);
  useSuspendHold(holdWhilePlaying && playing);

  useEffect(() => applyMute(frame.current, kind, muted), [kind, muted]);

  useEffect(() => {
    if (kind !== "youtube" && kind !== "vimeo") return;
    const origin = kind === "youtube" ? YOUTUBE_ORIGIN : VIMEO_ORIGIN;
    let playingTimer: ReturnType<typeof setTimeout> | undefined;
    let lastT: number | null = null;
    const mark = (on: boolean) => {
      clearTimeout(playingTimer);
      setPlaying(on);
      if (on) playingTimer = setTimeout(() => setPlaying(false), PLAYING_MS);
    };
    const handle = (event: FrameEvent) => {
      switch (event.type) {
        case "ready":
          if (kind === "vimeo") for (const name of VIMEO_EVENTS) frame.current?.contentWindow?.postMessage(vimeoCall("addEventListener", name), origin);
          applyMute(frame.current, kind, mutedRef.current);
          break;
        case "time":
          savePlayed(id, event.t);
          if (lastT !== null && event.t > lastT) mark(true);
          lastT = event.t;
          break;
        case "meta":
          setTitle(id, event.title);
          break;
        case "ended":
          mark(false);
          endItem(id);
          break;
        case "playing":
          mark(true);
          break;
        case "stopped":
          mark(false);
          break;
      }
    };
    const onMessage = (event: MessageEvent) => {
      const target = frame.current?.contentWindow;
      if (!target || event.source !== target || event.origin !== origin) return;
      heard.current = true;
      if (kind === "youtube") youtubeEvents(event.data).forEach(handle);
      else {
        const told = vimeoEvent(event.data);
        if (told) handle(told);
      }
    };
    window.addEventListener("message", onMessage);
    return () => {
      window.removeEventListener("message", onMessage);
      clearTimeout(playingTimer);
      if (listening.current) clearInterval(listening.current);
    };
  }, [kind, id]);

  const onLoad = () => {
    applyMute(frame.current, kind, mutedRef.current);
    if (kind !== "youtube") return;
    const listenerId = nextListenerId++;
    const listen = () => frame.current?.contentWindow?.postMessage(youtubeListening(listenerId), YOUTUBE_ORIGIN);
    heard.current = false;
    listen();
    let tries = 1;
    if (listening.current) clearInterval(listening.current);
    listening.current = setInterval(() => {
      if (heard.current || tries >= LISTEN_TRIES) {
        if (listening.current) clearInterval(listening.current);
        listening.current = null;
        return;
      }
      tries += 1;
      listen();
    }, LISTEN_MS);
  };

  if (kind === "iframe")
    return <iframe ref={frame} className={className} src={src} title={title} sandbox="allow-scripts allow-same-origin allow-presentation" />;
  return (
    <iframe
      ref={frame}
      className={className}
      src={src}
      title={title}
      allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
      allowFullScreen
      referrerPolicy="strict-origin-when-cross-origin"
      onLoad={onLoad}
    />
  );
}
