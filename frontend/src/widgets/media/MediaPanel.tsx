import { Bookmark, BookmarkCheck, MonitorPlay, Play, X } from "../../ui/lucide";
import { useEffect, useRef, useState } from "react";
import { onDragDropEvent } from "../../host/drag-drop";
import { useI18n } from "../../i18n";
import { EmptyState } from "../../ui";
import { addLater, clearList, recordPlayed, removeFromList, savedSeconds, toggleLater, type ListName } from "./library";
import { EmbedFrame } from "./frames";
import "./media.css";
import { classifyMediaUrl, inList, parseItem, playableDrops } from "./model";
import { ChooseAndListsButtons, LocalMediaPlayer, MediaLists, RemotePlayer, useNotice } from "./players";
import { mediaData, mediaView } from "./store";

// What a text plays as: a frame, the page's own player or a note.
export function MediaStage({ url, muted, ready, title }: { url: string; muted: boolean; ready: boolean; title: string }) {
  const { t } = useI18n();
  const item = classifyMediaUrl(url);
  switch (item.kind) {
    case "empty":
      return <EmptyState module="media" icon={MonitorPlay} title={t("media.empty")} />;
    case "invalid":
      return (
        <p className="media-note media-failed" role="alert">
          {t("media.invalid")}
        </p>
      );
    case "local":
      return <LocalMediaPlayer key={item.path} path={item.path} audio={item.audio} ready={ready} muted={muted} resume={savedSeconds(url)} />;
    case "video":
    case "audio":
      return <RemotePlayer key={item.url} url={item.url} audio={item.kind === "audio"} muted={muted} resume={savedSeconds(url)} />;
    case "youtube":
    case "vimeo":
    case "iframe":
      return <EmbedFrame key={url} url={url} muted={muted} title={title} className="media-frame" holdWhilePlaying />;
  }
}

export default function MediaPanel() {
  const { t, tn } = useI18n();
  const data = mediaData.use();
  const view = mediaView.use();
  const [input, setInput] = useState(data.url);
  const [notice, show] = useNotice();
  const [dropping, setDropping] = useState(false);
  const [listsOpen, setListsOpen] = useState(false);
  const [tab, setTab] = useState<ListName>("watchLater");
  const [popping, setPopping] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  // The input follows the stored text when it changes elsewhere.
  const [seenUrl, setSeenUrl] = useState(data.url);
  if (seenUrl !== data.url) {
    setSeenUrl(data.url);
    setInput(data.url);
  }

  const load = (text: string) => {
    const url = text.trim();
    if (url === "") return;
    setInput(url);
    setListsOpen(false);
    void mediaData.set({ url });
    recordPlayed(url);
  };
  const loadRef = useRef(load);
  loadRef.current = load;
  const showRef = useRef(show);
  showRef.current = show;

  const inside = (x: number, y: number) => {
    const box = root.current?.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    if (!box) return false;
    const px = x / ratio;
    const py = y / ratio;
    return px >= box.left && px <= box.right && py >= box.top && py <= box.bottom;
  };

  useEffect(
    () =>
      onDragDropEvent((event) => {
        if (event.type === "leave") return setDropping(false);
        if (event.type !== "drop") return setDropping(inside(event.position.x, event.position.y));
        setDropping(false);
        if (!inside(event.position.x, event.position.y)) return;
        const { kept, refused } = playableDrops(event.paths);
        if (kept.length === 0) {
          if (refused > 0) showRef.current(t("media.drop.unsupported"));
          return;
        }
        loadRef.current(kept[0] ?? "");
        for (const other of kept.slice(1)) addLater(other);
        if (kept.length > 1) showRef.current(tn("media.drop.queued", kept.length - 1));
        else if (refused > 0) showRef.current(t("media.drop.someUnsupported"));
      }),
    [t, tn],
  );

  const inputItem = parseItem(input, 0);
  const saved = inputItem !== null && inList(data.watchLater, inputItem);
  return (
    <div ref={root} className={dropping ? "media media-dropping" : "media"}>
      <div className="media-bar">
        <input
          className="media-input"
          value={input}
          spellCheck={false}
          placeholder={t("media.placeholder")}
          aria-label={t("media.placeholder")}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") load(input);
          }}
        />
        <button type="button" className="media-button" title={t("media.load")} aria-label={t("media.load")} disabled={!inputItem} onClick={() => load(input)}>
          <Play size={14} aria-hidden="true" />
        </button>
        <button
          type="button"
          className={`media-button${saved ? " media-on" : ""}${popping ? " media-pop" : ""}`}
          title={t(saved ? "media.savedLater" : "media.addLater")}
          aria-label={t(saved ? "media.savedLater" : "media.addLater")}
          aria-pressed={saved}
          disabled={!inputItem}
          onAnimationEnd={() => setPopping(false)}
          onClick={() => {
            if (toggleLater(input)) setPopping(true);
          }}
        >
          {saved ? <BookmarkCheck size={14} aria-hidden="true" /> : <Bookmark size={14} aria-hidden="true" />}
        </button>
        <ChooseAndListsButtons
          onChosen={(chosen) => load(chosen)}
          listsOpen={listsOpen}
          onToggleLists={() => {
            setTab("watchLater");
            setListsOpen(!listsOpen);
          }}
        />
        {data.url !== "" && (
          <button
            type="button"
            className="media-button"
            title={t("media.clear")}
            aria-label={t("media.clear")}
            onClick={() => {
              setInput("");
              void mediaData.set({ url: "" });
            }}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
      {notice && (
        <p className="media-notice" role="status">
          {notice}
        </p>
      )}
      {listsOpen && (
        <MediaLists
          tab={tab}
          onTab={setTab}
          watchLater={data.watchLater}
          history={data.history}
          positions={view.pos}
          onPick={load}
          onRemove={(url) => removeFromList(tab, url)}
          onClearAll={() => clearList(tab)}
        />
      )}
      <div className="media-stage" hidden={listsOpen}>
        <MediaStage url={data.url} muted={false} ready title={data.url} />
      </div>
    </div>
  );
}
