import { AlertTriangle, Bookmark, ExternalLink, Film, FolderOpen, ListVideo, PictureInPicture2, Trash2, X } from "../../ui/lucide";
import { useCallback, useEffect, useRef, useState } from "react";
import { mediaAllowFile, mediaOpenWith, pickFile } from "../../commands/files";
import { assetUrl } from "../../host/drag-drop";
import { useI18n } from "../../i18n";
import { isWindows } from "../../lib/platform";
import { errorText, moduleLogger } from "../../log";
import { LOCAL_AUDIO_EXTENSIONS, LOCAL_VIDEO_EXTENSIONS } from "./model";
import { playerRefusalText } from "./refusals";
import { endItem, installedPlayers, playerStarted, playerStopped, savePlayed, wantTitle, type ListName } from "./library";
import { displayTitle, isExternalOnly, positionKey, resumeClock, thumbnail, type ExternalPlayer, type MediaItem, type Positions } from "./model";

export const log = moduleLogger("media");
const NOTICE_MS = 4000;

export function mediaFilters(t: (key: string) => string) {
  return [
    { name: t("media.local.videoFiles"), extensions: LOCAL_VIDEO_EXTENSIONS },
    { name: t("media.local.audioFiles"), extensions: LOCAL_AUDIO_EXTENSIONS },
  ];
}

// The bar's "choose a file" and "lists" buttons, shared by the panel and the window.
export function ChooseAndListsButtons({
  onChosen,
  listsOpen,
  onToggleLists,
}: {
  onChosen: (path: string) => void;
  listsOpen: boolean;
  onToggleLists: () => void;
}) {
  const { t } = useI18n();
  const choose = async () => {
    const chosen = await pickFile(mediaFilters(t)).catch(() => null);
    if (chosen) onChosen(chosen);
  };
  return (
    <>
      <button type="button" className="media-button" title={t("media.local.choose")} aria-label={t("media.local.choose")} onClick={() => void choose()}>
        <FolderOpen size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className={listsOpen ? "media-button media-on" : "media-button"}
        title={t("media.lists")}
        aria-label={t("media.lists")}
        aria-pressed={listsOpen}
        onClick={onToggleLists}
      >
        <ListVideo size={14} aria-hidden="true" />
      </button>
    </>
  );
}

export function useNotice(): [string | null, (text: string) => void] {
  const [notice, setNotice] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  const show = (text: string) => {
    setNotice(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  };
  return [notice, show];
}

interface PagePlayerProps {
  src: string;
  label: string;
  audio: boolean;
  muted: boolean;
  resume: number;
  // The key its position and its end are kept under.
  positionKey: string;
  onFail: () => void;
}

// The page's own video or audio element: resumes, saves its position, holds
// the computer awake while it plays and offers picture-in-picture.
export function PagePlayer(props: PagePlayerProps) {
  const { t } = useI18n();
  const element = useRef<HTMLVideoElement & HTMLAudioElement>(null);
  const holding = useRef(false);
  const [inPip, setInPip] = useState(false);
  const hold = (on: boolean) => {
    if (holding.current === on) return;
    holding.current = on;
    if (on) playerStarted();
    else playerStopped();
  };
  useEffect(() => () => hold(false), []);
  useEffect(() => {
    const media = element.current;
    if (!media || props.audio) return;
    const enter = () => setInPip(true);
    const leave = () => setInPip(false);
    media.addEventListener("enterpictureinpicture", enter);
    media.addEventListener("leavepictureinpicture", leave);
    return () => {
      media.removeEventListener("enterpictureinpicture", enter);
      media.removeEventListener("leavepictureinpicture", leave);
    };
  }, [props.audio]);
  useEffect(() => {
    if (element.current) element.current.muted = props.muted;
  }, [props.muted]);

  const onMetadata = () => {
    const media = element.current;
    if (!media) return;
    log.info(`play: metadata de «${props.label}» — ${Math.round(media.duration)}s`);
    const r = props.resume;
    if (r >= 3 && (!Number.isFinite(media.duration) || r < media.duration - 1)) {
      media.addEventListener("seeked", () => log.info(`play: seek OK → ${Math.round(media.currentTime)}s (pedido ${r}s)`), { once: true });
      media.currentTime = r - 1;
    }
  };
  const common = {
    ref: element,
    src: props.src,
    controls: true,
    autoPlay: true,
    muted: props.muted,
    onLoadedMetadata: onMetadata,
    onTimeUpdate: () => element.current && savePlayed(props.positionKey, element.current.currentTime),
    onPlay: () => hold(true),
    onPause: () => hold(false),
    onEnded: () => {
      hold(false);
      endItem(props.positionKey);
    },
    onError: () => {
      log.warn(`play: no reprodujo «${props.label}» (MediaError ${element.current?.error?.code ?? "?"})`);
      hold(false);
      props.onFail();
    },
  };
  if (props.audio) return <audio className="media-audio" {...common} />;
  const pipSupported = typeof document !== "undefined" && "pictureInPictureEnabled" in document && document.pictureInPictureEnabled;
  const togglePip = async () => {
    const video = element.current;
    if (!video) return;
    try {
      if (document.pictureInPictureElement === video) await document.exitPictureInPicture();
      else await video.requestPictureInPicture();
    } catch (error) {
      log.warn(`pip: no se pudo abrir para «${props.label}»: ${String(error)}`);
    }
  };
  return (
    <div className="media-video">
      <video className="media-frame" playsInline {...common} />
      {pipSupported && (
        <button
          type="button"
          className="media-button media-pip"
          title={t(inPip ? "media.pip.exit" : "media.pip.enter")}
          aria-label={t(inPip ? "media.pip.exit" : "media.pip.enter")}
          aria-pressed={inPip}
          onClick={() => void togglePip()}
        >
          <PictureInPicture2 size={14} aria-hidden="true" />
        </button>
      )}
    </div>
  );
}

export function RemotePlayer({ url, audio, muted, resume }: { url: string; audio: boolean; muted: boolean; resume: number }) {
  const { t } = useI18n();
  const [failed, setFailed] = useState(false);
  if (failed)
    return (
      <p className="media-note media-failed" role="alert">
        {t("media.remote.cantPlay")}
      </p>
    );
  return <PagePlayer src={url} label={url} audio={audio} muted={muted} resume={resume} positionKey={url} onFail={() => setFailed(true)} />;
}

// Why a local file does not play here; all but "missing" offer the external players.
type LocalFailure = "missing" | "notFound" | "notAFile" | "container" | "decode" | "external";
type LocalState = { phase: "loading" } | { phase: "ready"; src: string; name: string } | { phase: "failed"; reason: LocalFailure; hint?: string };

const FAILURE_TEXT: Record<LocalFailure, string> = {
  missing: "media.local.missing",
  notFound: "media.local.notFound",
  notAFile: "media.local.notAFile",
  container: "media.local.cantPlay",
  decode: "media.local.cantPlay",
  external: "media.local.openFailed",
};

const fileName = (path: string) => path.split(/[\\/]/).pop() ?? path;

// Why the back end refused to admit a path, worded by the page: its texts
// are the log's, not the interface language.
function admissionFailure(error: string): LocalFailure {
  if (error.startsWith("no se pudo resolver")) return "notFound";
  if (error.endsWith("no es un archivo")) return "notAFile";
  return "missing";
}

const OFFERS_PLAYERS: Record<LocalFailure, boolean> = {
  missing: false,
  notFound: false,
  notAFile: false,
  container: true,
  decode: true,
  external: true,
};

// One button per installed external player; a player that cannot be started
// reports why, worded here, and a path that names no file says so instead.
function ExternalPlayers({ path, onFailed, onRefused }: { path: string; onFailed: (hint: string) => void; onRefused: (reason: LocalFailure) => void }) {
  const { t } = useI18n();
  const [installed, setInstalled] = useState<ExternalPlayer[] | null>(null);
  useEffect(() => {
    let current = true;
    installedPlayers(path, isWindows).then(
      (players) => current && setInstalled(players),
      (error: unknown) => {
        log.warn(`local: sin reproductores para «${path}»: ${errorText(error)}`);
        if (current) onRefused(admissionFailure(errorText(error)));
      },
    );
    return () => {
      current = false;
    };
  }, [path, onRefused]);
  if (installed === null) return null;
  if (installed.length === 0) return <p className="media-hint">{t("media.local.noPlayer")}</p>;
  const open = (player: ExternalPlayer) =>
    mediaOpenWith({ name: player.name, bundleId: player.bundleId, path: null }, path).catch((error: unknown) => {
      log.warn(`local: no se pudo abrir «${path}» con ${player.name}: ${errorText(error)}`);
      onFailed(playerRefusalText(errorText(error), t));
    });
  return (
    <div className="media-players">
      {installed.map((player) => (
        <button
          key={player.bundleId ?? player.name}
          type="button"
          className="media-open-with"
          title={t("media.local.openIn", { app: player.name })}
          onClick={() => void open(player)}
        >
          <ExternalLink size={12} aria-hidden="true" />
          {player.name}
        </button>
      ))}
    </div>
  );
}

// A file from disk: admitted to the asset scope first, then played by the
// page; a container the web view does not decode goes to an external player.
type LocalMediaProps = { path: string; audio: boolean; ready: boolean; muted: boolean; resume: number };

// Another file starts afresh: the last one's failure is not its own.
export function LocalMediaPlayer(props: LocalMediaProps) {
  return <LocalFile key={props.path} {...props} />;
}

function LocalFile({ path, audio, ready, muted, resume }: LocalMediaProps) {
  const { t } = useI18n();
  const external = isExternalOnly(path);
  const [state, setState] = useState<LocalState>(external ? { phase: "failed", reason: "container" } : { phase: "loading" });
  const failedToOpen = useCallback((hint: string) => setState({ phase: "failed", reason: "external", hint }), []);
  const refused = useCallback((reason: LocalFailure) => setState({ phase: "failed", reason }), []);
  useEffect(() => {
    let current = true;
    if (!ready) {
      log.info(`local: «${fileName(path)}» en espera — el popover no está a la vista`);
      return;
    }
    if (external) {
      log.info(`local: «${fileName(path)}» — contenedor que el webview no decodifica, va al player externo`);
      return;
    }
    mediaAllowFile(path)
      .then((file) => {
        if (!current) return;
        const src = assetUrl(file.path);
        log.info(`local: ${file.name} (${file.size} bytes, .${file.ext}) → ${src.slice(0, 24)}…`);
        setState({ phase: "ready", src, name: file.name });
      })
      .catch((error: unknown) => {
        log.warn(`local: no se pudo habilitar «${path}»: ${errorText(error)}`);
        if (current) setState({ phase: "failed", reason: admissionFailure(errorText(error)) });
      });
    return () => {
      current = false;
    };
  }, [path, external, ready]);
  if (!ready || state.phase === "loading") return <p className="media-note">{t("media.local.loading")}</p>;
  if (state.phase === "failed")
    return (
      <div className="media-note media-failed" role="alert">
        <AlertTriangle size={18} aria-hidden="true" />
        <p>{t(FAILURE_TEXT[state.reason])}</p>
        <p className="media-title" title={path}>
          {fileName(path)}
        </p>
        {state.hint && <p className="media-hint">{state.hint}</p>}
        {OFFERS_PLAYERS[state.reason] && <ExternalPlayers path={path} onFailed={failedToOpen} onRefused={refused} />}
      </div>
    );
  const player = (
    <PagePlayer
      src={state.src}
      label={state.name}
      audio={audio}
      muted={muted}
      resume={resume}
      positionKey={path}
      onFail={() => setState({ phase: "failed", reason: "decode" })}
    />
  );
  return audio ? (
    <div className="media-audio-box">
      <p className="media-title">{state.name}</p>
      {player}
    </div>
  ) : (
    player
  );
}

interface ListsProps {
  tab: ListName;
  onTab: (tab: ListName) => void;
  watchLater: MediaItem[];
  history: MediaItem[];
  positions: Positions;
  itemTitle?: string;
  onPick: (url: string) => void;
  onRemove: (url: string) => void;
  onClearAll?: () => void;
}

// The watch-later and history tabs with their items.
// The fullwidth plus that names the save button in the texts is missing from
// many Linux fonts: the button's own icon stands in its place.
function WithSaveIcon({ text, label }: { text: string; label: string }) {
  const [before, ...after] = text.split("\uFF0B");
  if (after.length === 0) return <>{text}</>;
  return (
    <>
      {before}
      <Bookmark size={12} className="media-inline-icon" role="img" aria-label={label} />
      {after.join("\uFF0B")}
    </>
  );
}

export function MediaLists(props: ListsProps) {
  const { t } = useI18n();
  const [armed, setArmed] = useState(false);
  const items = props.tab === "watchLater" ? props.watchLater : props.history;
  useEffect(() => {
    for (const item of items) if (!item.title) wantTitle(item);
  }, [items]);
  const tabs: [ListName, string, number][] = [
    ["watchLater", t("media.watchLater"), props.watchLater.length],
    ["history", t("media.history"), props.history.length],
  ];
  return (
    <div className="media-lists">
      <div className="media-tabs" role="tablist">
        {tabs.map(([name, label, count]) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={props.tab === name}
            className={props.tab === name ? "media-tab media-on" : "media-tab"}
            onClick={() => {
              setArmed(false);
              props.onTab(name);
            }}
          >
            {label}
            {count > 0 && <span className="media-count">{count}</span>}
          </button>
        ))}
      </div>
      {items.length === 0 ? (
        <p className="media-note">
          {props.tab === "watchLater" ? <WithSaveIcon text={t("media.emptyLater")} label={t("media.addLater")} /> : t("media.emptyHistory")}
        </p>
      ) : (
        <ul className="media-items">
          {items.map((item) => {
            const image = thumbnail(item);
            const clock = resumeClock(props.positions[positionKey(item.url) ?? ""]?.t);
            return (
              <li key={item.url} className="media-item">
                <button type="button" className="media-item-open" title={props.itemTitle} onClick={() => props.onPick(item.url)}>
                  {image ? (
                    <img className="media-thumb" src={image} alt="" loading="lazy" />
                  ) : (
                    <span className="media-thumb media-thumb-icon">
                      <Film size={16} aria-hidden="true" />
                    </span>
                  )}
                  <span className="media-item-text">
                    <span className="media-item-title">{displayTitle(item)}</span>
                    {clock && <span className="media-item-resume">{t("media.resumeAt", { at: clock })}</span>}
                  </span>
                </button>
                <button
                  type="button"
                  className="media-button"
                  title={t("media.remove")}
                  aria-label={t("media.remove")}
                  onClick={() => props.onRemove(item.url)}
                >
                  <X size={12} aria-hidden="true" />
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {props.onClearAll && items.length > 0 && (
        <button
          type="button"
          className={armed ? "media-clear-all media-armed" : "media-clear-all"}
          onMouseLeave={() => setArmed(false)}
          onBlur={() => setArmed(false)}
          onClick={() => {
            if (!armed) return setArmed(true);
            setArmed(false);
            props.onClearAll?.();
          }}
        >
          <Trash2 size={12} aria-hidden="true" />
          {armed ? t(props.tab === "watchLater" ? "media.clearAllConfirmLater" : "media.clearAllConfirmHistory") : t("media.clearAll")}
        </button>
      )}
    </div>
  );
}
