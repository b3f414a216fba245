import { Search, X } from "../../ui/lucide";
import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { focusableIn } from "../../ui/modal";
import { buildList, headerBefore, pickOrLaunch, rowAction, type PaletteItem, type PaletteMode } from "./model";

export interface CommandPaletteProps {
  mode: PaletteMode;
  initialQuery: string;
  main: readonly PaletteItem[];
  extras: readonly PaletteItem[];
  recent: readonly string[];
  // The target tab's label in add mode.
  targetLabel?: string;
  onChoose: (item: PaletteItem, how: "launch" | "pick") => void;
  onClose: () => void;
  // The first keystroke outside launch mode (the catalog is fetched then).
  onFirstTyping?: () => void;
  onBrowseCatalog?: () => void;
}

export function CommandPalette(props: CommandPaletteProps) {
  const { t, locale } = useI18n();
  const { mode, main, extras, recent, onChoose, onClose } = props;
  const [query, setQuery] = useState(props.initialQuery);
  const [selected, setSelected] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const typed = useRef(false);
  const titleId = useId();
  const collator = useMemo(() => new Intl.Collator(locale), [locale]);
  const rows = useMemo(() => buildList({ mode, main, extras, query, recent, collator }), [mode, main, extras, query, recent, collator]);
  const at = rows.length === 0 ? -1 : Math.min(selected, rows.length - 1);

  // The field takes the focus with the caret at the end; closing gives it
  // back to whatever had it, when nothing else took it meanwhile.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const input = field.current;
    if (input) {
      input.focus();
      input.setSelectionRange(input.value.length, input.value.length);
    }
    return () => {
      const now = document.activeElement;
      if (before?.isConnected && (now === null || now === document.body)) before.focus();
    };
  }, []);

  useEffect(() => {
    list.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.scrollIntoView?.({ block: "nearest" });
  }, [at]);

  const changeQuery = (value: string) => {
    setQuery(value);
    setSelected(0);
    if (!typed.current && value !== "" && mode !== "launch") {
      typed.current = true;
      props.onFirstTyping?.();
    }
  };

  const choose = (item: PaletteItem, ctrl: boolean) => onChoose(item, pickOrLaunch(item, mode, ctrl));

  const onFieldKey = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (rows.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setSelected((Math.max(0, at) + step + rows.length) % rows.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      const item = rows[at];
      if (item) choose(item, event.ctrlKey || event.metaKey);
    }
  };

  const onDialogKey = (event: ReactKeyboardEvent) => {
    if (event.key !== "Tab" || dialog.current === null) return;
    const items = focusableIn(dialog.current);
    if (items.length === 0) return;
    const index = items.indexOf(document.activeElement as HTMLElement);
    event.preventDefault();
    items[(index + (event.shiftKey ? -1 : 1) + items.length) % items.length]!.focus();
  };

  const title = mode === "add" ? t("command.addTitle", { tab: props.targetLabel ?? "" }) : t(mode === "launch" ? "command.launchTitle" : "command.title");
  const placeholder = t(mode === "add" ? "command.addPlaceholder" : mode === "launch" ? "command.launchPlaceholder" : "command.placeholder");

  return (
    <div className="modal-backdrop palette-backdrop" onClick={onClose}>
      <div
        ref={dialog}
        role="dialog"
        aria-modal="true"
        aria-labelledby={mode === "add" ? titleId : undefined}
        aria-label={mode === "add" ? undefined : title}
        className="modal-card palette"
        data-palette-mode={mode}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={onDialogKey}
      >
        {mode === "add" && (
          <header className="modal-head">
            <h2 id={titleId}>{title}</h2>
          </header>
        )}
        <div className="palette-search">
          <Search size={15} aria-hidden="true" />
          <input
            ref={field}
            type="text"
            value={query}
            placeholder={placeholder}
            aria-label={title}
            role="combobox"
            aria-expanded="true"
            aria-controls={`${titleId}-list`}
            aria-activedescendant={at >= 0 ? `${titleId}-row-${at}` : undefined}
            onChange={(event) => changeQuery(event.target.value)}
            onKeyDown={onFieldKey}
          />
          <button type="button" className="icon-button" aria-label={t("common.close")} onClick={onClose}>
            <X size={14} />
          </button>
        </div>
        {rows.length === 0 ? (
          <p className="palette-empty">{t("command.empty")}</p>
        ) : (
          <ul ref={list} id={`${titleId}-list`} role="listbox" className="palette-list">
            {rows.map((item, index) => {
              const header = headerBefore(rows, index);
              const Icon = item.icon;
              const action = index === at ? rowAction(item, mode) : null;
              return (
                <li key={`${item.group ?? ""}:${item.id}`} role="presentation">
                  {header && <div className="palette-group">{t(header)}</div>}
                  <div
                    id={`${titleId}-row-${index}`}
                    role="option"
                    aria-selected={index === at}
                    className="palette-row"
                    data-item-id={item.id}
                    onMouseMove={() => index !== at && setSelected(index)}
                    onClick={(event) => choose(item, event.ctrlKey || event.metaKey)}
                  >
                    {Icon ? <Icon size={15} /> : <span className="palette-icon" />}
                    <span className="palette-name">{item.name}</span>
                    <span className="palette-where">{item.kind === "catalog" ? (item.version ? `v${item.version}` : "") : (item.spaceLabel ?? "")}</span>
                    {action && (
                      <span className="palette-action">
                        {action.ctrl ? "Ctrl+↵ " : ""}
                        {t(action.key)}
                      </span>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        )}
        {mode === "add" && props.onBrowseCatalog && (
          <footer className="dialog-actions">
            <button type="button" className="button" onClick={props.onBrowseCatalog}>
              {t("command.addBrowseCatalog")}
            </button>
          </footer>
        )}
      </div>
    </div>
  );
}
