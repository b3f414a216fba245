import { Pencil, Play, Volume2, VolumeX, X } from "../../ui/lucide";
import { useEffect, useRef, useState } from "react";
import { onDragDropEvent } from "../../host/drag-drop";
import { useI18n } from "../../i18n";
import { removeFromList, recordPlayed, savedSeconds, type ListName } from "./library";
import { EmbedFrame } from "./frames";
import "./media.css";
import { MAX_PANES, canMute, classifyMediaUrl, displayTitle, gridShape, heardPane, parseItem, placeTexts, playableDrops, resizePanes, sameItem } from "./model";
import { ChooseAndListsButtons, LocalMediaPlayer, MediaLists, RemotePlayer, useNotice } from "./players";
import { mediaData, mediaView } from "./store";

function PaneBody({ url, heard, label }: { url: string; heard: boolean; label: string }) {
  const { t } = useI18n();
  const item = classifyMediaUrl(url);
  switch (item.kind) {
    case "youtube":
    case "vimeo":
    case "iframe":
      return <EmbedFrame key={url} url={url} muted={!heard} title={label} className="media-pane-frame" holdWhilePlaying={false} />;
    case "local":
      return <LocalMediaPlayer key={url} path={item.path} audio={item.audio} ready muted={!heard} resume={savedSeconds(url)} />;
    case "video":
    case "audio":
      return <RemotePlayer key={url} url={item.url} audio={item.kind === "audio"} muted={!heard} resume={savedSeconds(url)} />;
    default:
      return (
        <p className="media-note media-failed" role="alert">
          {t("media.invalid")}
        </p>
      );
  }
}

// The media widget's own window: up to four panes side by side, one heard.
export default function MediaWindow() {
  const { t, tn } = useI18n();
  const data = mediaData.use();
  const view = mediaView.use();
  const [panes, setPanes] = useState<string[]>([""]);
  const [choice, setChoice] = useState(-1);
  const [editing, setEditing] = useState<number | null>(null);
  const [draft, setDraft] = useState("");
  const [dragPane, setDragPane] = useState<number | null>(null);
  const [listsOpen, setListsOpen] = useState(false);
  const [tab, setTab] = useState<ListName>("watchLater");
  const [notice, show] = useNotice();
  const heard = heardPane(panes, choice);

  const place = (texts: string[], target: number | null) => {
    const result = placeTexts(panes, texts, target);
    setPanes(result.panes);
    for (const text of result.placed) recordPlayed(text);
    if (result.dropped > 0) show(tn("media.grid.capped", result.dropped, { max: String(MAX_PANES) }));
  };
  const placeRef = useRef(place);
  placeRef.current = place;

  const setPane = (index: number, text: string) => {
    const url = text.trim();
    setPanes((current) => current.map((pane, at) => (at === index ? url : pane)));
    if (url !== "") recordPlayed(url);
    setEditing(null);
  };

  const paneAt = (x: number, y: number): number | null => {
    const ratio = window.devicePixelRatio || 1;
    const element = document.elementFromPoint(x / ratio, y / ratio)?.closest<HTMLElement>("[data-pane]");
    return element ? Number(element.dataset.pane) : null;
  };

  useEffect(
    () =>
      onDragDropEvent((event) => {
        if (event.type === "leave") return setDragPane(null);
        if (event.type !== "drop") return setDragPane(paneAt(event.position.x, event.position.y));
        setDragPane(null);
        const { kept, refused } = playableDrops(event.paths);
        if (refused > 0) show(tn("media.grid.noLocalFiles", refused));
        if (kept.length > 0) placeRef.current(kept, paneAt(event.position.x, event.position.y));
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [t],
  );

  const paneLabel = (text: string): string => {
    if (text === "") return "";
    const parsed = parseItem(text, 0);
    if (!parsed) return text;
    const known = [...data.history, ...data.watchLater].find((item) => sameItem(item, parsed));
    return displayTitle(known ?? parsed);
  };

  const shape = gridShape(panes.length);
  return (
    <div className="media-window">
      <div className="media-bar">
        <div className="media-layouts" role="group" aria-label={t("media.grid.panes")}>
          {[1, 2, 3, 4].map((count) => (
            <button
              key={count}
              type="button"
              className={panes.length === count ? "media-button media-on" : "media-button"}
              title={tn("media.grid.setPanes", count)}
              aria-label={tn("media.grid.setPanes", count)}
              aria-pressed={panes.length === count}
              onClick={() => {
                setPanes((current) => resizePanes(current, count));
                setEditing((open) => (open !== null && open >= count ? null : open));
              }}
            >
              {count}
            </button>
          ))}
        </div>
        <span className="media-spacer" />
        {notice && (
          <span className="media-notice" role="status">
            {notice}
          </span>
        )}
        {heard >= 0 && (
          <button type="button" className="media-button" title={t("media.grid.muteAll")} aria-label={t("media.grid.muteAll")} onClick={() => setChoice(-2)}>
            <VolumeX size={14} aria-hidden="true" />
          </button>
        )}
        <ChooseAndListsButtons
          onChosen={(chosen) => place([chosen], null)}
          listsOpen={listsOpen}
          onToggleLists={() => {
            setTab("watchLater");
            setListsOpen(!listsOpen);
          }}
        />
      </div>
      <div className="media-window-body">
        <div className="media-grid" style={{ gridTemplateColumns: `repeat(${shape.columns}, 1fr)`, gridTemplateRows: `repeat(${shape.rows}, 1fr)` }}>
          {panes.map((url, index) => {
            const label = paneLabel(url);
            const isHeard = heard === index;
            const mutable = url !== "" && canMute(url);
            const classes = ["media-pane", isHeard && url !== "" ? "media-heard" : "", dragPane === index ? "media-drag" : ""].filter(Boolean).join(" ");
            return (
              <section
                key={index}
                className={classes}
                data-pane={index}
                onContextMenu={(event) => {
                  event.preventDefault();
                  setDraft(url);
                  setEditing(index);
                }}
              >
                <div className="media-pane-bar">
                  <button
                    type="button"
                    className={isHeard && url !== "" ? "media-button media-on" : "media-button"}
                    title={t(url !== "" && !mutable ? "media.pane.noAudioControl" : isHeard ? "media.pane.dropAudio" : "media.pane.takeAudio")}
                    aria-label={t(url !== "" && !mutable ? "media.pane.noAudioControl" : isHeard ? "media.pane.dropAudio" : "media.pane.takeAudio")}
                    aria-pressed={isHeard && url !== ""}
                    disabled={url === "" || !mutable}
                    onClick={() => setChoice(isHeard ? -2 : index)}
                  >
                    {isHeard ? <Volume2 size={12} aria-hidden="true" /> : <VolumeX size={12} aria-hidden="true" />}
                  </button>
                  <span className="media-pane-label" title={label}>
                    {label || t("media.pane.emptyShort")}
                  </span>
                  <button
                    type="button"
                    className="media-button"
                    title={t("media.pane.change")}
                    aria-label={t("media.pane.change")}
                    onClick={() => {
                      setDraft(url);
                      setEditing(index);
                    }}
                  >
                    <Pencil size={12} aria-hidden="true" />
                  </button>
                  {url !== "" && (
                    <button
                      type="button"
                      className="media-button"
                      title={t("media.pane.clear")}
                      aria-label={t("media.pane.clear")}
                      onClick={() => setPane(index, "")}
                    >
                      <X size={12} aria-hidden="true" />
                    </button>
                  )}
                </div>
                <div className="media-pane-body">
                  {editing === index ? (
                    <div className="media-pane-editor">
                      <input
                        className="media-input"
                        autoFocus
                        value={draft}
                        spellCheck={false}
                        placeholder={t("media.placeholder")}
                        aria-label={t("media.placeholder")}
                        onChange={(event) => setDraft(event.target.value)}
                        onKeyDown={(event) => {
                          if (event.key === "Enter") setPane(index, draft);
                          if (event.key === "Escape") {
                            event.stopPropagation();
                            event.preventDefault();
                            setEditing(null);
                          }
                        }}
                      />
                      <button type="button" className="media-button" title={t("media.load")} aria-label={t("media.load")} onClick={() => setPane(index, draft)}>
                        <Play size={14} aria-hidden="true" />
                      </button>
                    </div>
                  ) : url === "" ? (
                    <button
                      type="button"
                      className="media-pane-empty"
                      onClick={() => {
                        setDraft("");
                        setEditing(index);
                      }}
                    >
                      {t("media.pane.empty")}
                    </button>
                  ) : (
                    <PaneBody url={url} heard={isHeard} label={label} />
                  )}
                </div>
              </section>
            );
          })}
        </div>
        {listsOpen && (
          <aside className="media-side">
            <MediaLists
              tab={tab}
              onTab={setTab}
              watchLater={data.watchLater}
              history={data.history}
              positions={view.pos}
              itemTitle={t("media.grid.sendToPane")}
              onPick={(url) => place([url], null)}
              onRemove={(url) => removeFromList(tab, url)}
            />
          </aside>
        )}
      </div>
    </div>
  );
}
