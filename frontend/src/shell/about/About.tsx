import { ArrowLeft, Check, Copy, FileText, FolderOpen } from "../../ui/lucide";
import { useEffect, useState } from "react";
import { openLink, openLogDir, readRecentLogs } from "../../commands/shell";
import { useI18n } from "../../i18n";
import { errorText } from "../../log";
import { settings } from "../../settings";
import { Modal } from "../../ui/modal";
import { versionOnce, writeClipboard } from "../clipboard";
import { UpdateControls } from "../updater/UpdateViews";
import { fetchNotices, filterNotices, NOTICES_PAGE, noticeId, type NoticesDocument } from "./notices";

const ignore = () => undefined;
const COPIED_MS = 1400;

// The about dialog: name, version, updates, diagnostics and the third-party licences.
export function AboutDialog({ onClose }: { onClose: () => void }) {
  const { t } = useI18n();
  const [version, setVersion] = useState<string | null>(null);
  const [viewing, setViewing] = useState(false);
  const [copied, setCopied] = useState<"ok" | "failed" | null>(null);
  const [openFailed, setOpenFailed] = useState<string | null>(null);

  useEffect(() => {
    void versionOnce().then(setVersion);
  }, []);
  useEffect(() => {
    if (copied !== "ok") return;
    const timer = setTimeout(() => setCopied(null), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copyLogs = async () => {
    const log = await readRecentLogs().catch(() => null);
    setCopied(log !== null && (await writeClipboard(log)) ? "ok" : "failed");
  };
  const openLogs = () => {
    setOpenFailed(null);
    openLogDir().catch((error: unknown) => setOpenFailed(errorText(error)));
  };
  const beta = version !== null && version.split(".")[0] === "0";

  return (
    <Modal title={viewing ? t("about.notices") : t("app.appName")} onClose={onClose} cardClassName="about-card" sectionClassName="about-section" closeOnEscape>
      {viewing ? (
        <NoticesViewer onBack={() => setViewing(false)} />
      ) : (
        <div data-about>
          <p className="about-name">
            <strong>◆ {t("app.appName")}</strong> <span data-about-version>{t("about.version", { v: version ?? "?" })}</span>
            {beta && <span className="badge">{t("about.beta")}</span>}
          </p>
          {beta && <p className="onboarding-hint">{t("about.betaNote")}</p>}
          <p>{t("about.tagline")}</p>
          <h3>{t("about.updatesSection")}</h3>
          <UpdateControls />
          <p className="onboarding-hint">{t("about.autoUpdate")}</p>
          <h3>{t("about.logs")}</h3>
          <div className="about-row">
            <button type="button" className="button" onClick={openLogs}>
              <FolderOpen size={14} /> {t("about.openLogs")}
            </button>
            <button type="button" className="button" onClick={() => void copyLogs()}>
              {copied === "ok" ? <Check size={14} /> : <Copy size={14} />} {t("about.copyLogs")}
            </button>
            {copied !== null && <span role="status">{t(copied === "ok" ? "about.logsCopied" : "about.logsFailed")}</span>}
          </div>
          {openFailed !== null && (
            <p className="about-error" role="alert">
              {t("app.openFailed", { error: openFailed })}
            </p>
          )}
          <h3>{t("about.legal")}</h3>
          <button type="button" className="button" data-open-notices onClick={() => setViewing(true)}>
            <FileText size={14} /> {t("about.notices")}
          </button>
          <footer className="about-foot">
            {t("about.copyright")}{" "}
            <button type="button" className="link-button" onClick={() => void openLink(settings.makerSite).catch(ignore)}>
              {settings.makerName}
            </button>
          </footer>
        </div>
      )}
    </Modal>
  );
}

function NoticesViewer({ onBack }: { onBack: () => void }) {
  const { t } = useI18n();
  const [doc, setDoc] = useState<NoticesDocument | "loading" | "error">("loading");
  const [query, setQuery] = useState("");
  const [shown, setShown] = useState(NOTICES_PAGE);
  const [open, setOpen] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    fetchNotices().then(
      (value) => live && setDoc(value),
      () => live && setDoc("error"),
    );
    return () => {
      live = false;
    };
  }, []);

  const filtered = typeof doc === "object" ? filterNotices(doc.packages, query) : [];
  const rest = filtered.length - shown;
  return (
    <div data-notices>
      <button type="button" className="button" data-notices-back onClick={onBack}>
        <ArrowLeft size={14} /> {t("notices.back")}
      </button>
      <p className="onboarding-hint">{t("notices.hint")}</p>
      {doc === "loading" && <p>{t("notices.loading")}</p>}
      {doc === "error" && <p role="alert">{t("notices.error")}</p>}
      {typeof doc === "object" && (
        <>
          <input
            type="search"
            placeholder={t("notices.search")}
            aria-label={t("notices.search")}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setShown(NOTICES_PAGE);
            }}
          />
          <p data-notices-count>{t("notices.count", { shown: Math.min(shown, filtered.length), total: doc.counts.total })}</p>
          <ul className="notices-list">
            {filtered.slice(0, shown).map((p) => {
              const id = noticeId(p);
              const text = p.t >= 0 ? doc.texts[p.t] : undefined;
              return (
                <li key={id} data-notice={id}>
                  <button type="button" aria-expanded={open === id} onClick={() => setOpen(open === id ? null : id)}>
                    <span>
                      {p.n} <small>{p.v}</small>
                    </span>
                    <small>{p.l}</small>
                  </button>
                  {open === id && (
                    <div>
                      {p.src && p.s && (
                        <p>
                          {t("notices.sourceOffer")}{" "}
                          <button type="button" className="link-button" onClick={() => void openLink(p.s!).catch(ignore)}>
                            {p.s}
                          </button>
                        </p>
                      )}
                      {text !== undefined ? (
                        <pre>{text}</pre>
                      ) : (
                        <p>
                          {t("notices.noText", { license: p.l })}{" "}
                          {p.r && (
                            <button type="button" className="link-button" onClick={() => void openLink(p.r!).catch(ignore)}>
                              {p.r}
                            </button>
                          )}
                        </p>
                      )}
                    </div>
                  )}
                </li>
              );
            })}
          </ul>
          {rest > 0 && (
            <button type="button" className="button" onClick={() => setShown(shown + NOTICES_PAGE)}>
              {t("notices.more", { rest })}
            </button>
          )}
        </>
      )}
    </div>
  );
}
