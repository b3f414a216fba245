import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type UIEvent } from "react";
import { Check, ChevronDown, Copy } from "../../ui/lucide";
import { openLink, openMailto } from "../../commands/shell";
import { writeHtml, writeText } from "../../host";
import { useI18n } from "../../i18n";
import { clock, type TimerHandle } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import { onBeforeProfileReload } from "../../store";
import { useEscapeCloses } from "../../ui/escape";
import { classifyLink, plainText, render, viewOf, withLowerScheme, wordCount, type MarkdownView } from "./model";
import { markdownStore, markdownViewStore } from "./store";
import "./markdown.css";

const log = moduleLogger("markdown");
const SAVE_AFTER_MS = 800;
const DONE_MS = 1200;
const VIEWS: readonly MarkdownView[] = ["edit", "split", "preview"];

// The editor's local copy of the document, saved 800 ms after the last
// keystroke and at once when it is left; a change saved elsewhere replaces it.
function useDraft() {
  const stored = markdownStore.use();
  // The editor stays read-only until the stored document is here, so nothing
  // typed before it is replaced by it.
  const [ready, setReady] = useState(() => markdownStore.ready());
  useEffect(() => {
    if (ready) return;
    let live = true;
    markdownStore.load().then(
      () => live && setReady(true),
      (error: unknown) => log.warn(`no se pudo cargar el documento: ${errorText(error)}`),
    );
    return () => {
      live = false;
    };
  }, [ready]);
  const [draft, setDraftState] = useState(stored.text);
  const draftRef = useRef(stored.text);
  const saved = useRef<string | null>(null);
  const timer = useRef<TimerHandle | null>(null);

  const cancel = () => {
    if (timer.current !== null) clock().clearTimeout(timer.current);
    timer.current = null;
  };
  const flush = useCallback(() => {
    cancel();
    if (saved.current === null || draftRef.current === saved.current) return;
    saved.current = draftRef.current;
    void markdownStore.set({ text: draftRef.current });
  }, []);

  useEffect(() => {
    if (!ready) return;
    const text = markdownStore.get().text;
    if (saved.current !== null && text === saved.current) return;
    cancel();
    saved.current = text;
    draftRef.current = text;
    setDraftState(text);
  }, [ready, stored.text]);

  const setDraft = (text: string) => {
    draftRef.current = text;
    setDraftState(text);
    cancel();
    timer.current = clock().setTimeout(flush, SAVE_AFTER_MS);
  };

  useEffect(() => {
    const off = onBeforeProfileReload(flush);
    return () => {
      off();
      flush();
    };
  }, [flush]);

  return { draft, setDraft, flush, ready, legacyView: stored.view };
}

// A mark that clears itself after a while.
function useDone(): [boolean, () => void] {
  const [done, setDone] = useState(false);
  const timer = useRef<TimerHandle | null>(null);
  useEffect(() => () => void (timer.current !== null && clock().clearTimeout(timer.current)), []);
  const mark = () => {
    setDone(true);
    if (timer.current !== null) clock().clearTimeout(timer.current);
    timer.current = clock().setTimeout(() => setDone(false), DONE_MS);
  };
  return [done, mark];
}

export default function MarkdownPad() {
  const { t, tn } = useI18n();
  const { draft, setDraft, flush, ready, legacyView } = useDraft();
  const viewState = markdownViewStore.use();
  const view = viewOf(viewState.view, legacyView);
  const [copied, markCopied] = useDone();
  const [menuOpen, setMenuOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  // Escape closes the open copy menu wherever the focus is, and gives the focus back to its button.
  useEscapeCloses(() => {
    setMenuOpen(false);
    menuButton.current?.focus();
  }, menuOpen);
  const editor = useRef<HTMLTextAreaElement>(null);
  const previewBox = useRef<HTMLDivElement>(null);
  const echo = useRef<"editor" | "preview" | null>(null);
  const copyLabel = t("markdown.copyCode");
  const html = useMemo(() => render(draft, { copyLabel }), [draft, copyLabel]);
  const blank = draft.trim() === "";

  const choose = (next: MarkdownView) => {
    flush();
    void markdownViewStore.set({ view: next });
  };

  const copyWith = async (write: () => Promise<void>) => {
    setMenuOpen(false);
    try {
      await write();
      markCopied();
    } catch (error) {
      log.warn(`copiar: ${errorText(error)}`);
    }
  };
  const copySource = () => copyWith(() => writeText(draft));
  const copyPlain = () => copyWith(() => writeText(plainText(draft)));
  const copyRich = () =>
    copyWith(async () => {
      const plain = plainText(draft);
      try {
        await writeHtml(render(draft, { forClipboard: true }), plain);
      } catch (error) {
        log.warn(`writeHtml falló, copio texto plano: ${errorText(error)}`);
        await writeText(plain);
      }
    });

  // Scrolling one side of the split scrolls the other to the same proportion.
  const follow = (from: "editor" | "preview") => (event: UIEvent<HTMLElement>) => {
    if (view !== "split") return;
    if (echo.current === from) return;
    const source = event.currentTarget;
    const target = from === "editor" ? previewBox.current : editor.current;
    if (target === null) return;
    const range = source.scrollHeight - source.clientHeight;
    const share = range > 0 ? source.scrollTop / range : 0;
    echo.current = from === "editor" ? "preview" : "editor";
    target.scrollTop = share * (target.scrollHeight - target.clientHeight);
    requestAnimationFrame(() => {
      echo.current = null;
    });
  };

  const onPreviewClick = (event: MouseEvent<HTMLDivElement>) => {
    const element = event.target as HTMLElement;
    const copyButton = element.closest<HTMLButtonElement>("button.md-code-copy");
    if (copyButton !== null) {
      const code = copyButton.parentElement?.querySelector("code")?.textContent ?? "";
      void writeText(code.endsWith("\n") ? code.slice(0, -1) : code).then(
        () => {
          copyButton.classList.add("done");
          clock().setTimeout(() => copyButton.classList.remove("done"), DONE_MS);
        },
        (error: unknown) => log.warn(`copiar código: ${errorText(error)}`),
      );
      return;
    }
    const anchor = element.closest("a");
    if (anchor === null) return;
    event.preventDefault();
    const href = anchor.getAttribute("href") ?? "";
    const kind = classifyLink(href);
    const open = kind === "web" ? openLink : kind === "mail" ? openMailto : null;
    if (open !== null) open(withLowerScheme(href)).catch((error: unknown) => log.warn(`abrir link: ${errorText(error)}`));
  };

  return (
    <div className={`md md-${view}`}>
      <div className="md-toolbar">
        <div className="md-views" role="group">
          {VIEWS.map((entry) => (
            <button key={entry} type="button" className="md-button" aria-pressed={entry === view} onClick={() => choose(entry)}>
              {t(`markdown.${entry}`)}
            </button>
          ))}
        </div>
        <span className="md-words">{tn("markdown.words", wordCount(draft))}</span>
        <button
          type="button"
          className="md-button md-icon"
          aria-label={t("markdown.copy")}
          title={t("markdown.copy")}
          disabled={draft === ""}
          onClick={() => void copySource()}
        >
          {copied ? <Check size={14} /> : <Copy size={14} />}
        </button>
        <div className="md-more">
          <button
            type="button"
            className="md-button md-icon"
            aria-label={t("markdown.copyMore")}
            title={t("markdown.copyMore")}
            ref={menuButton}
            aria-haspopup="menu"
            aria-expanded={menuOpen}
            onClick={() => setMenuOpen((open) => !open)}
          >
            <ChevronDown size={14} />
          </button>
          {menuOpen && (
            <div className="md-menu" role="menu">
              <button type="button" role="menuitem" onClick={() => void copySource()}>
                {t("markdown.copyMarkdown")}
              </button>
              <button type="button" role="menuitem" onClick={() => void copyRich()}>
                {t("markdown.copyRich")}
              </button>
              <button type="button" role="menuitem" onClick={() => void copyPlain()}>
                {t("markdown.copyPlain")}
              </button>
            </div>
          )}
        </div>
      </div>
      <div className="md-body">
        {view !== "preview" && (
          <textarea
            ref={editor}
            className="md-editor"
            aria-label={t("markdown.edit")}
            placeholder={t("markdown.placeholder")}
            value={draft}
            readOnly={!ready}
            spellCheck={false}
            onChange={(event) => setDraft(event.target.value)}
            onBlur={flush}
            onScroll={follow("editor")}
          />
        )}
        {view !== "edit" && (
          <div ref={previewBox} className="md-preview" aria-label={t("markdown.preview")} onScroll={follow("preview")} onClick={onPreviewClick}>
            {blank ? <p className="md-empty">{t("markdown.previewEmpty")}</p> : <div className="md-rendered" dangerouslySetInnerHTML={{ __html: html }} />}
          </div>
        )}
      </div>
    </div>
  );
}
