import {
  Camera,
  Check,
  Clock,
  Copy,
  Eraser,
  ExternalLink,
  FileSearch,
  FileText,
  FingerprintPattern,
  Folder,
  FolderInput,
  HardDrive,
  Image,
  MapPin,
  X,
} from "../../ui/lucide";
import { type LucideIcon } from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from "react";
import { openPath } from "../../commands/config";
import { fileHashes, fileInfo, fileTextStats, type FileHashes, type FileStat, type TextStats } from "../../commands/files";
import { openLink } from "../../commands/shell";
import { listen, writeText } from "../../host";
import { useFileDrop } from "../../ui/file-drop";
import { useI18n } from "../../i18n";
import { LatestRequest } from "../../lib/latest-request";
import { moduleLogger } from "../../log";
import { EmptyState } from "../../ui";
import "./fileinfo.css";
import {
  compareChecksum,
  exifSettingsLine,
  fileTypeBadge,
  formatBytes,
  formatGps,
  gpsMapUrl,
  isImageExtension,
  valueForPath,
  type ForPath,
  type HashAlgo,
} from "./model";
import { fileInfoStore } from "./store";

const COPY_FLASH_MS = 1400;
const ICON = 13;
const ALGOS: HashAlgo[] = ["sha256", "md5", "sha1", "sha512"];
const log = moduleLogger("copy");

function errorText(error: unknown, fallback: string): string {
  return typeof error === "string" ? error : fallback;
}

function useCopyFlash(ms: number) {
  const [copied, setCopied] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return {
    isCopied: (key: string) => copied === key,
    copy: async (text: string, key: string): Promise<boolean> => {
      if (text === "") return false;
      try {
        await writeText(text);
      } catch (error) {
        log.warn(`[copy] clipboard write failed: ${String(error)}`);
        return false;
      }
      setCopied(key);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => setCopied(null), ms);
      return true;
    },
  };
}

function Row({ icon: Icon, label, title, children }: { icon?: LucideIcon; label: string; title?: string; children: ReactNode }) {
  return (
    <div className="fi-row">
      <span className="fi-label">
        {Icon && <Icon size={ICON} aria-hidden="true" />}
        {label}
      </span>
      <span className="fi-value" title={title}>
        {children}
      </span>
    </div>
  );
}

export default function FileInfoPanel() {
  const { t, locale } = useI18n();
  const stored = fileInfoStore.use();
  const [input, setInput] = useState("");
  const [info, setInfo] = useState<FileStat | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [textStats, setTextStats] = useState<ForPath<TextStats> | null>(null);
  const [hashes, setHashes] = useState<ForPath<FileHashes> | null>(null);
  const [hashingPath, setHashingPath] = useState<string | null>(null);
  // This panel's hashes: a newer one stops the one still running.
  const hashOwner = useId();
  const [algo, setAlgo] = useState<HashAlgo>("sha256");
  const [expected, setExpected] = useState("");
  const [contentRead, setContentRead] = useState(true);
  const [hashedBytes, setHashedBytes] = useState<ForPath<number> | null>(null);
  const requests = useMemo(() => new LatestRequest(), []);
  const restored = useRef(false);
  const infoPath = useRef<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const { isCopied, copy } = useCopyFlash(COPY_FLASH_MS);
  infoPath.current = info?.path ?? null;

  const inspectPath = async (text: string, readContent = true) => {
    const path = text.trim();
    if (path === "") return;
    setInput(path);
    setContentRead(readContent);
    setTextStats(null);
    setHashes(null);
    setExpected("");
    const token = requests.begin();
    try {
      const record = await fileInfo(path, readContent);
      if (!requests.isCurrent(token)) return;
      setInfo(record);
      setError(null);
      void fileInfoStore.set({ lastPath: record.path });
      if (!record.isDir && readContent) {
        try {
          const stats = await fileTextStats(record.path);
          if (requests.isCurrent(token)) setTextStats({ path: record.path, value: stats });
        } catch {
          // The encoding and lines rows stay hidden.
        }
      }
    } catch (failure) {
      if (!requests.isCurrent(token)) return;
      setInfo(null);
      setError(errorText(failure, t("fileinfo.error")));
    }
  };

  const computeHashes = async () => {
    if (!info || info.isDir || hashingPath === info.path) return;
    const path = info.path;
    setHashingPath(path);
    try {
      const value = await fileHashes(path, hashOwner);
      if (infoPath.current === path) setHashes({ path, value });
    } catch (failure) {
      if (infoPath.current === path) setError(errorText(failure, t("fileinfo.error")));
    } finally {
      setHashingPath((current) => (current === path ? null : current));
    }
  };

  const clearPanel = () => {
    requests.cancel();
    setInput("");
    setInfo(null);
    setError(null);
    setTextStats(null);
    setHashes(null);
    setExpected("");
    void fileInfoStore.set({ lastPath: "" });
  };

  // The last file comes back without being opened.
  useEffect(() => {
    if (restored.current || !fileInfoStore.ready()) return;
    restored.current = true;
    const last = stored.lastPath;
    if (last) void Promise.resolve().then(() => inspectPath(last, false));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored]);

  const dropping = useFileDrop((paths) => {
    const first = paths[0];
    if (first) void inspectPath(first, true);
  });

  // A long hash tells how far it got.
  useEffect(() => {
    let stop: (() => Promise<void>) | null = null;
    let ended = false;
    void listen<{ path: string; bytes: number }>("file-hashes:progress", (event) => {
      setHashedBytes({ path: event.payload.path, value: event.payload.bytes });
    })
      .then((unlisten) => {
        if (ended) void unlisten();
        else stop = unlisten;
      })
      .catch(() => undefined);
    return () => {
      ended = true;
      if (stop) void stop();
    };
  }, []);

  const stats = valueForPath(textStats, info?.path);
  const digests = valueForPath(hashes, info?.path);
  const verdict = compareChecksum(expected, digests);
  const dateText = (ms: number) => new Date(ms).toLocaleString();
  const exif = info?.exif ?? null;
  const settingsLine = exif ? exifSettingsLine(exif) : "";
  const hasGps = exif !== null && exif.gpsLat !== null && exif.gpsLon !== null;

  const copyButton = (text: string, key: string, label: string, icon: LucideIcon, primary = false) => {
    const Icon = isCopied(key) ? Check : icon;
    return (
      <button
        type="button"
        className={primary ? "fi-action fi-action-primary" : "fi-action"}
        disabled={text === ""}
        title={text}
        onClick={() => void copy(text, key)}
      >
        <Icon size={ICON} aria-hidden="true" />
        {isCopied(key) ? t("fileinfo.copied") : label}
      </button>
    );
  };

  const hashingLabel = (stat: FileStat) => {
    const done = valueForPath(hashedBytes, stat.path);
    if (done === null || stat.size <= 0) return t("fileinfo.hashing");
    return `${t("fileinfo.hashing")} ${Math.min(99, Math.floor((done / stat.size) * 100))}%`;
  };

  const linesText = (value: TextStats) => {
    const parts = [new Intl.NumberFormat(locale).format(value.lines ?? 0)];
    const muted: string[] = [];
    if (value.lineEnding !== "none") muted.push(t(`fileinfo.eol.${value.lineEnding}`));
    if (!value.finalNewline && (value.lines ?? 0) > 0) muted.push(t("fileinfo.noFinalNewline"));
    if (value.truncated) muted.push(t("fileinfo.truncated", { size: formatBytes(value.bytesRead) }));
    return (
      <>
        {parts[0]}
        {muted.map((text) => (
          <span key={text} className="fi-muted">
            {" · "}
            {text}
          </span>
        ))}
      </>
    );
  };

  return (
    <div className={dropping ? "fileinfo fi-dropping" : "fileinfo"}>
      <div className="fi-bar">
        <input
          ref={field}
          className="fi-path"
          value={input}
          spellCheck={false}
          placeholder={t("fileinfo.placeholder")}
          aria-label={t("fileinfo.placeholder")}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") void inspectPath(input);
          }}
        />
        <button
          type="button"
          className="fi-go"
          title={t("fileinfo.inspect")}
          aria-label={t("fileinfo.inspect")}
          disabled={input.trim() === ""}
          onClick={() => void inspectPath(input)}
        >
          <FileSearch size={ICON} aria-hidden="true" />
        </button>
        {(info || error) && (
          <button type="button" className="fi-clear" title={t("fileinfo.clear")} aria-label={t("fileinfo.clear")} onClick={clearPanel}>
            <Eraser size={ICON} aria-hidden="true" />
          </button>
        )}
      </div>

      {error ? (
        <div className="fi-error" role="alert">
          {error}
        </div>
      ) : info ? (
        <div className="fi-card">
          <div className="fi-head">
            <span className="fi-name" title={info.name}>
              {info.name}
            </span>
            <span className="fi-badge">{fileTypeBadge(info.extension, info.isDir, t("fileinfo.folder"))}</span>
          </div>
          <div className="fi-actions">
            {copyButton(info.parent, "folder", t("fileinfo.copyFolder"), FolderInput, true)}
            {copyButton(info.path, "path", t("fileinfo.copyPath"), Copy)}
            <button type="button" className="fi-action" onClick={() => void openPath(info.path).catch(() => undefined)}>
              <ExternalLink size={ICON} aria-hidden="true" />
              {t("fileinfo.reveal")}
            </button>
          </div>
          <div className="fi-rows">
            {!info.isDir && (
              <Row icon={HardDrive} label={t("fileinfo.size")}>
                {formatBytes(info.size)}
              </Row>
            )}
            {!info.isDir && isImageExtension(info.extension) && info.width !== null && (
              <Row icon={Image} label={t("fileinfo.dimensions")}>
                {`${info.width} × ${info.height} px`}
              </Row>
            )}
            {info.modifiedMs !== null && (
              <Row icon={Clock} label={t("fileinfo.modified")}>
                {dateText(info.modifiedMs)}
              </Row>
            )}
            {info.createdMs !== null && (
              <Row icon={Clock} label={t("fileinfo.created")}>
                {dateText(info.createdMs)}
              </Row>
            )}
            <Row icon={Folder} label={t("fileinfo.location")} title={info.parent}>
              <span className="fi-mono">{info.parent || "—"}</span>
            </Row>
            {info.readOnly && <Row label={t("fileinfo.access")}>{t("fileinfo.readOnly")}</Row>}
            {!info.isDir && !contentRead && (
              <Row label={t("fileinfo.readContent")}>
                <button type="button" className="fi-link" title={t("fileinfo.readContentHint")} onClick={() => void inspectPath(info.path, true)}>
                  {t("fileinfo.readContent")}
                </button>
              </Row>
            )}
            {exif?.camera && (
              <Row icon={Camera} label={t("fileinfo.camera")} title={exif.lens ?? undefined}>
                {exif.camera}
              </Row>
            )}
            {exif?.taken && (
              <Row icon={Camera} label={t("fileinfo.taken")} title={t("fileinfo.takenHint")}>
                {exif.taken}
              </Row>
            )}
            {settingsLine !== "" && (
              <Row icon={Camera} label={t("fileinfo.settings")}>
                {settingsLine}
              </Row>
            )}
            {hasGps && exif && (
              <>
                <Row icon={MapPin} label={t("fileinfo.gps")}>
                  <span className="fi-mono">{formatGps(exif.gpsLat!, exif.gpsLon!)}</span>{" "}
                  <button type="button" className="fi-link" onClick={() => void copy(formatGps(exif.gpsLat!, exif.gpsLon!), "gps")}>
                    {isCopied("gps") ? t("fileinfo.copied") : t("fileinfo.copyShort")}
                  </button>{" "}
                  <button type="button" className="fi-link" onClick={() => void openLink(gpsMapUrl(exif.gpsLat!, exif.gpsLon!)).catch(() => undefined)}>
                    {t("fileinfo.map")}
                  </button>
                </Row>
                <p className="fi-note fi-muted">{t("fileinfo.gpsWarn")}</p>
              </>
            )}
            {stats && stats.encoding !== "binary" && (
              <Row icon={FileText} label={t("fileinfo.encoding")}>
                {t(`fileinfo.enc.${stats.encoding}`)}
                {stats.bom ? ` ${t("fileinfo.withBom")}` : ""}
              </Row>
            )}
            {stats && stats.encoding !== "binary" && stats.lines !== null && (
              <Row icon={FileText} label={t("fileinfo.lines")}>
                {linesText(stats)}
              </Row>
            )}
            {!info.isDir && (
              <div className="fi-hash">
                <span className="fi-label">
                  <FingerprintPattern size={ICON} aria-hidden="true" />
                  {t("fileinfo.hash")}
                </span>
                {!digests ? (
                  <button type="button" className="fi-link fi-compute" disabled={hashingPath === info.path} onClick={() => void computeHashes()}>
                    {hashingPath === info.path ? hashingLabel(info) : t("fileinfo.computeHash")}
                  </button>
                ) : (
                  <div className="fi-hash-block">
                    <div className="fi-hash-head">
                      <select
                        className="fi-hash-algo"
                        aria-label={t("fileinfo.hashAlgo")}
                        value={algo}
                        onChange={(event) => setAlgo(event.target.value as HashAlgo)}
                      >
                        {ALGOS.map((name) => (
                          <option key={name} value={name}>
                            {name}
                          </option>
                        ))}
                      </select>
                      <button type="button" className="fi-link" title={digests[algo]} onClick={() => void copy(digests[algo], "hash")}>
                        {isCopied("hash") ? t("fileinfo.copied") : t("fileinfo.copyShort")}
                      </button>
                    </div>
                    <code className="fi-digest">{digests[algo]}</code>
                    <div className="fi-verify">
                      <input
                        className={
                          verdict.kind === "match" ? "fi-verify-input fi-ok" : verdict.kind === "mismatch" ? "fi-verify-input fi-bad" : "fi-verify-input"
                        }
                        value={expected}
                        spellCheck={false}
                        placeholder={t("fileinfo.expectedPlaceholder")}
                        aria-label={t("fileinfo.expectedPlaceholder")}
                        onChange={(event) => setExpected(event.target.value)}
                      />
                      {expected.trim() !== "" && (
                        <button
                          type="button"
                          className="fi-verify-clear"
                          aria-label={t("fileinfo.clear")}
                          title={t("fileinfo.clear")}
                          onClick={() => setExpected("")}
                        >
                          <X size={ICON} aria-hidden="true" />
                        </button>
                      )}
                    </div>
                    {verdict.kind === "match" && (
                      <p className="fi-verdict fi-ok">
                        <Check size={ICON} aria-hidden="true" />
                        {t("fileinfo.checksumMatch", { algo: verdict.algo })}
                      </p>
                    )}
                    {verdict.kind === "mismatch" && <p className="fi-verdict fi-bad">{t("fileinfo.checksumMismatch", { algo: verdict.algo })}</p>}
                  </div>
                )}
              </div>
            )}
          </div>
        </div>
      ) : (
        <EmptyState
          module="fileinfo"
          icon={FileSearch}
          title={t("fileinfo.empty.title")}
          hint={t("fileinfo.empty.hint")}
          cta={{ label: t("fileinfo.empty.cta"), onClick: () => field.current?.focus() }}
        />
      )}
    </div>
  );
}
