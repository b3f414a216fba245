// One snippet's row in a list: its title, preview and actions.
import { Check, Copy, Pencil, Star } from "../../ui/lucide";
import { useI18n } from "../../i18n";
import { templateVariables, type Snippet } from "./model";
import { RowButton } from "./parts";

export interface RowHandlers {
  onMain: (snippet: Snippet) => void;
  onFill?: (snippet: Snippet) => void;
  onFavorite?: (snippet: Snippet) => void;
  onEdit?: (snippet: Snippet) => void;
  onDelete?: (snippet: Snippet) => void;
  copiedId?: string | null;
  copySign?: boolean;
}

export function SnippetRow(props: { snippet: Snippet; handlers: RowHandlers; highlighted?: boolean; flashed?: boolean; depth?: number }) {
  const { t } = useI18n();
  const { snippet, handlers } = props;
  const variables = templateVariables(snippet.body).length > 0;
  const stop = (run: () => void) => (event: React.MouseEvent) => {
    event.stopPropagation();
    run();
  };
  const preview = [...snippet.tags.map((tag) => `#${tag}`), snippet.body.replace(/\s+/g, " ")].join(" ");
  return (
    <li
      className={`lib-row${props.highlighted ? " highlighted" : ""}${props.flashed ? " flashed" : ""}`}
      data-snippet-id={snippet.id}
      style={props.depth === undefined ? undefined : { paddingLeft: 6 + 14 * props.depth }}
      onClick={() => handlers.onMain(snippet)}
    >
      {handlers.onFavorite && (
        <button
          type="button"
          className={`icon-button${snippet.favorite ? " active" : ""}`}
          title={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
          aria-label={t(snippet.favorite ? "library.removeFavorite" : "library.favorite")}
          aria-pressed={snippet.favorite}
          onClick={stop(() => handlers.onFavorite?.(snippet))}
        >
          <Star size={13} aria-hidden="true" />
        </button>
      )}
      <span className="lib-row-text">
        <span className="lib-title">
          {snippet.title}
          {variables &&
            (handlers.onFill ? (
              <button
                type="button"
                className="lib-vars"
                title={t("library.vars.fill")}
                aria-label={t("library.vars.fill")}
                onClick={stop(() => handlers.onFill?.(snippet))}
              >
                {"{}"}
              </button>
            ) : (
              <span className="lib-vars" title={t("library.vars.badge")}>
                {"{}"}
              </span>
            ))}
        </span>
        <span className="lib-preview">{preview}</span>
      </span>
      <span className="lib-actions">
        {handlers.onEdit && (
          <RowButton label={t("library.edit")} onClick={stop(() => handlers.onEdit?.(snippet))}>
            <Pencil size={13} aria-hidden="true" />
          </RowButton>
        )}
        {handlers.onDelete && (
          <RowButton danger label={t("library.delete")} onClick={stop(() => handlers.onDelete?.(snippet))}>
            ×
          </RowButton>
        )}
        {handlers.copiedId === snippet.id ? (
          <Check size={13} aria-label={t("library.vars.copied")} />
        ) : (
          handlers.copySign !== false && <Copy size={13} aria-hidden="true" />
        )}
      </span>
    </li>
  );
}
