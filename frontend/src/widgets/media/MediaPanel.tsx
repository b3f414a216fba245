import { FolderOpen, MonitorPlay, Play, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { mediaAllowFile, pickFile } from "../../commands/files";
import { assetUrl, onDragDropEvent } from "../../host";
import { useI18n } from "../../i18n";
import { moduleLogger } from "../../log";
import { EmptyState } from "../../ui";
import "./media.css";
import { LOCAL_AUDIO_EXTENSIONS, LOCAL_VIDEO_EXTENSIONS, addToList, classifyMediaUrl, isExternalOnly, parseItem, playableDrops } from "./model";
import { mediaConfig, mediaData } from "./store";

const NOTICE_MS = 4000;
const log = moduleLogger("media");

type LocalState = { phase: "loading" } | { phase: "ready"; src: string; name: string } | { phase: "failed"; text: string; hint?: string };

// A file from disk: admitted to the asset scope first, then played by the page.
function LocalMediaPlayer({ path, audio }: { path: string; audio: boolean }) {
  const { t } = useI18n();
  const external = isExternalOnly(path);
  const [admitted, setState] = useState<LocalState>({ phase: "loading" });
  const state: LocalState = external ? { phase: "failed", text: t("media.local.cantPlay"), hint: t("media.local.noPlayer") } : admitted;
  useEffect(() => {
    let current = true;
    if (external) return;
    mediaAllowFile(path)
      .then((file) => current && setState({ phase: "ready", src: assetUrl(file.path), name: file.name }))
      .catch((error: unknown) => {
        log.warn(`no se pudo habilitar ${path}: ${String(error)}`);
        if (current) setState({ phase: "failed", text: t("media.local.missing"), hint: typeof error === "string" ? error : undefined });
      });
    return () => {
      current = false;
    };
  }, [path, external, t]);
  if (state.phase === "loading") return <p className="media-note">{t("media.local.loading")}</p>;
  if (state.phase === "failed")
    return (
      <div className="media-note media-failed" role="alert">
        <p>{state.text}</p>
        {state.hint && <p className="media-hint">{state.hint}</p>}
      </div>
    );
  const onError = () => setState({ phase: "failed", text: t("media.local.cantPlay"), hint: t("media.local.noPlayer") });
  return audio ? (
    <div className="media-audio">
      <p className="media-title">{state.name}</p>
      <audio className="media-player" src={state.src} controls autoPlay onError={onError} />
    </div>
  ) : (
    <video className="media-player" src={state.src} controls autoPlay onError={onError} />
  );
}

function RemotePlayer({ url, audio }: { url: string; audio: boolean }) {
  const { t } = useI18n();
  const [failed, setFailed] = useState(false);
  if (failed)
    return (
      <p className="media-note media-failed" role="alert">
        {t("media.remote.cantPlay")}
      </p>
    );
  return audio ? (
    <audio className="media-player" src={url} controls autoPlay onError={() => setFailed(true)} />
  ) : (
    <video className="media-player" src={url} controls autoPlay onError={() => setFailed(true)} />
  );
}

function Stage({ url }: { url: string }) {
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
      return <LocalMediaPlayer key={item.path} path={item.path} audio={item.audio} />;
    case "video":
    case "audio":
      return <RemotePlayer key={item.url} url={item.url} audio={item.kind === "audio"} />;
    case "youtube":
    case "vimeo":
      return (
        <iframe
          className="media-frame"
          src={item.src}
          title={url}
          allow="autoplay; encrypted-media; picture-in-picture; fullscreen"
          allowFullScreen
          referrerPolicy="strict-origin-when-cross-origin"
        />
      );
    case "iframe":
      return <iframe className="media-frame" src={item.url} title={url} sandbox="allow-scripts allow-same-origin allow-presentation" />;
  }
}

export default function MediaPanel() {
  const { t } = useI18n();
  const data = mediaData.use();
  const config = mediaConfig.use();
  const [input, setInput] = useState(data.url);
  const [notice, setNotice] = useState<string | null>(null);
  const [dropping, setDropping] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  // The input follows the stored text when it changes elsewhere.
  const [seenUrl, setSeenUrl] = useState(data.url);
  if (seenUrl !== data.url) {
    setSeenUrl(data.url);
    setInput(data.url);
  }
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const show = (text: string) => {
    setNotice(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setNotice(null), NOTICE_MS);
  };

  const load = (text: string) => {
    const url = text.trim();
    if (url === "") return;
    setInput(url);
    const item = parseItem(url, Date.now());
    void mediaData.mutate((current) => ({
      ...current,
      url,
      history: item && mediaConfig.get().logHistory ? addToList(current.history, item) : current.history,
    }));
  };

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
          if (refused > 0) show(t("media.drop.unsupported"));
          return;
        }
        load(kept[0] ?? "");
        if (refused > 0) show(t("media.drop.someUnsupported"));
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const choose = async () => {
    const filters = [
      { name: t("media.local.videoFiles"), extensions: LOCAL_VIDEO_EXTENSIONS },
      { name: t("media.local.audioFiles"), extensions: LOCAL_AUDIO_EXTENSIONS },
    ];
    const chosen = await pickFile(filters).catch(() => null);
    if (chosen) load(chosen);
  };

  const hasItem = parseItem(input, 0) !== null;
  void config;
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
        <button type="button" className="media-button" title={t("media.load")} aria-label={t("media.load")} disabled={!hasItem} onClick={() => load(input)}>
          <Play size={14} aria-hidden="true" />
        </button>
        <button type="button" className="media-button" title={t("media.local.choose")} aria-label={t("media.local.choose")} onClick={() => void choose()}>
          <FolderOpen size={14} aria-hidden="true" />
        </button>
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
      <div className="media-stage">
        <Stage url={data.url} />
      </div>
    </div>
  );
}
