// The snippet editor: a new snippet or an existing one, its title, body,
// folder and tags, checked before it is saved.
import { useEffect, useState } from "react";
import { useI18n } from "../../i18n";
import { moduleLogger } from "../../log";
import { holdSuspend } from "../../lib/suspend-hold";
import { addSnippet, parseTags, tagCounts, templateVariables, updateSnippet, utf8Bytes, validateBody, type LibraryData, type Snippet } from "./model";
import { mutateLibrary } from "./store";

const log = moduleLogger("library");

export interface EditorContent {
  id: string | null;
  title: string;
  body: string;
  category: string;
  tags: string;
  stored?: string;
}

export function newContent(data: LibraryData, filter: string | null, tags: string[]): EditorContent {
  const category = filter !== null ? filter : (data.categories[0] ?? "");
  return { id: null, title: "", body: "", category, tags: tags.join(", ") };
}

export function contentOf(snippet: Snippet): EditorContent {
  return { id: snippet.id, title: snippet.title, body: snippet.body, category: snippet.category, tags: snippet.tags.join(", "), stored: snippet.body };
}

export function Editor({ content, data, onClose }: { content: EditorContent; data: LibraryData; onClose: () => void }) {
  const { t, locale } = useI18n();
  const [title, setTitle] = useState(content.title);
  const [body, setBody] = useState(content.body);
  const [category, setCategory] = useState(content.category);
  const [tags, setTags] = useState(content.tags);
  const changed = title !== content.title || body !== content.body || category !== content.category || tags !== content.tags;
  useEffect(() => (changed ? holdSuspend() : undefined), [changed]);
  const check = validateBody(body, content.stored);
  const variables = templateVariables(body);
  const save = () => {
    if (check !== "valid") return;
    const input = { title, body, category, tags: parseTags(tags) };
    const bytes = utf8Bytes(body.trim());
    if (content.id !== null) {
      const id = content.id;
      log.info(`editor update bytes=${bytes} id=${id}`);
      void mutateLibrary((current) => updateSnippet(current, id, input, Date.now()));
    } else {
      const id = crypto.randomUUID();
      log.info(`editor add bytes=${bytes} id=${id} cat=${category.trim() !== "" ? "yes" : "no"}`);
      void mutateLibrary((current) => addSnippet(current, input, id, Date.now()));
    }
    onClose();
  };
  const blocked = check === "tooLarge" ? t("library.saveTooLarge", { max: "1 MB" }) : check === "empty" ? t("library.saveEmpty") : undefined;
  return (
    <div
      className="lib-editor"
      onKeyDown={(event) => {
        if (event.key === "Escape") {
          event.stopPropagation();
          onClose();
        }
      }}
    >
      <input
        aria-label={t("library.titlePlaceholder")}
        placeholder={t("library.titlePlaceholder")}
        value={title}
        onChange={(event) => setTitle(event.target.value)}
      />
      <textarea
        autoFocus
        aria-label={t("library.bodyPlaceholder")}
        placeholder={t("library.bodyPlaceholder")}
        value={body}
        onChange={(event) => setBody(event.target.value)}
        rows={7}
      />
      {variables.length > 0 && <p className="lib-hint">{t("library.vars.detected", { list: variables.join(", ") })}</p>}
      <div className="lib-editor-row">
        <input
          list="lib-categories"
          aria-label={t("library.categoryPlaceholder")}
          placeholder={t("library.categoryPlaceholder")}
          value={category}
          onChange={(event) => setCategory(event.target.value)}
        />
        <datalist id="lib-categories">
          {data.categories.map((path) => (
            <option key={path} value={path} />
          ))}
        </datalist>
        <input
          list="lib-tags"
          aria-label={t("library.tagsPlaceholder")}
          placeholder={t("library.tagsPlaceholder")}
          value={tags}
          onChange={(event) => setTags(event.target.value)}
        />
        <datalist id="lib-tags">
          {tagCounts(data.snippets, locale).map((entry) => (
            <option key={entry.tag} value={entry.tag} />
          ))}
        </datalist>
      </div>
      <p className="lib-hint">{t("library.categoryHint")}</p>
      {check === "tooLarge" && <p className="lib-error">{t("library.saveTooLarge", { max: "1 MB" })}</p>}
      <div className="lib-buttons">
        <button type="button" className="button" onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="button-primary" aria-disabled={check !== "valid"} title={blocked} onClick={save}>
          {t("common.save")}
        </button>
      </div>
    </div>
  );
}
