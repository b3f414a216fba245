// The form that adds or edits a tile: its kind, label, icon and colour, the fields of its kind, and save or cancel.
import type { KeyboardEvent } from "react";
import type { Translator } from "../../i18n";
import { HttpFields } from "./HttpFields";
import { ACTION_COLORS, ACTION_ICONS, freshRecord, type ActionKind, type ActionRecord } from "./model";
import type { TileEditor } from "./tile-editor";
import { TILE_ICONS } from "./tile-icons";

const KINDS: ActionKind[] = ["url", "open", "http", "script"];
const PLATFORM = { home: "~/", pathSep: "/", appPath: "/usr/bin/app" };

export interface TileFormProps {
  t: Translator["t"];
  editor: TileEditor;
  // The tile in the form: the editor's, never null here.
  tile: ActionRecord;
  privateSession: boolean;
  allowScripts: boolean;
}

export function TileForm({ t, editor, tile, privateSession, allowScripts }: TileFormProps) {
  const { update, blocked, invalid } = editor;
  const onFormKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      editor.close();
    }
  };

  return (
    <div className="actions-form" onKeyDown={onFormKey} data-actions-form>
      <div className="actions-kinds" role="group" aria-label={t("actions.kindGroup")}>
        {KINDS.map((kind) => (
          <button
            type="button"
            key={kind}
            className="chip"
            aria-pressed={tile.kind === kind}
            onClick={() => editor.replace(freshRecord(kind, tile.id, { label: tile.label, icon: tile.icon, color: tile.color }))}
          >
            {t(`actions.kind.${kind}`)}
          </button>
        ))}
      </div>
      <input
        autoFocus
        aria-label={t("actions.labelPlaceholder")}
        placeholder={t("actions.labelPlaceholder")}
        value={tile.label}
        onChange={(event) => update({ label: event.target.value })}
      />
      <div className="actions-icons" role="group" aria-label={t("actions.icon")}>
        {ACTION_ICONS.map((name) => {
          const Icon = TILE_ICONS[name]!;
          return (
            <button
              type="button"
              key={name}
              className="icon-button"
              title={name}
              aria-label={name}
              aria-pressed={tile.icon === name}
              onClick={() => update({ icon: name })}
            >
              <Icon size={14} />
            </button>
          );
        })}
      </div>
      <div className="actions-colors" role="group" aria-label={t("actions.color")}>
        <button
          type="button"
          className="actions-swatch actions-swatch-default"
          title={t("actions.colorDefault")}
          aria-label={t("actions.colorDefault")}
          aria-pressed={!tile.color}
          onClick={() => update({ color: undefined })}
        />
        {ACTION_COLORS.map((color) => (
          <button
            type="button"
            key={color}
            className="actions-swatch"
            data-color={color}
            title={color}
            aria-label={color}
            aria-pressed={tile.color === color}
            onClick={() => update({ color })}
          />
        ))}
      </div>
      {tile.kind === "url" && (
        <input aria-label="URL" placeholder={t("actions.urlPlaceholder")} value={tile.url ?? ""} onChange={(event) => update({ url: event.target.value })} />
      )}
      {tile.kind === "open" && (
        <input
          aria-label={t("actions.kind.open")}
          placeholder={t("actions.pathPlaceholder", PLATFORM)}
          value={tile.path ?? ""}
          onChange={(event) => update({ path: event.target.value })}
        />
      )}
      {tile.kind === "http" && <HttpFields t={t} editor={editor} tile={tile} privateSession={privateSession} />}
      {tile.kind === "script" && (
        <>
          <input
            aria-label={t("actions.kind.script")}
            placeholder={t("actions.programPlaceholder", PLATFORM)}
            value={tile.program ?? ""}
            onChange={(event) => update({ program: event.target.value })}
          />
          <textarea
            rows={2}
            aria-label={t("actions.argsLabel")}
            placeholder={t("actions.argsLabel")}
            value={(tile.args ?? []).join("\n")}
            onChange={(event) =>
              update({
                args: event.target.value
                  .split("\n")
                  .map((line) => line.trim())
                  .filter((line) => line !== ""),
              })
            }
          />
          <input
            placeholder={t("actions.cwdPlaceholder")}
            value={tile.cwd ?? ""}
            onChange={(event) => update({ cwd: event.target.value === "" ? undefined : event.target.value })}
          />
          {!allowScripts && <small className="actions-warn">{t("actions.scriptsDisabled")}</small>}
        </>
      )}
      <label className="actions-check">
        <input type="checkbox" checked={tile.confirm === true} onChange={(event) => update({ confirm: event.currentTarget.checked })} />
        {t("actions.confirm")}
      </label>
      <small>{t("actions.paramsHint")}</small>
      {blocked && <small>{t("actions.err.secretLoading")}</small>}
      <div className="actions-row actions-buttons">
        <button type="button" className="button" onClick={editor.close}>
          {t("actions.cancel")}
        </button>
        <button
          type="button"
          className="button button-primary"
          disabled={invalid || blocked}
          title={blocked ? t("actions.err.secretLoading") : undefined}
          onClick={editor.save}
        >
          {t(editor.isNew ? "actions.save" : "actions.update")}
        </button>
      </div>
    </div>
  );
}
