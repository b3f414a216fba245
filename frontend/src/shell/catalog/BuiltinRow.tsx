import type { ComponentType } from "react";
import { useI18n } from "../../i18n";
import { ItemIcon } from "./ItemIcon";
import { RowTags } from "./RowTags";

// A built-in widget the user disabled: Activate enables it again.
export function BuiltinRow(props: {
  id: string;
  name: string;
  tags: readonly string[];
  icon: ComponentType<{ size?: number }>;
  activeTag: string | null;
  onTag: (tag: string) => void;
  onActivate: () => void;
}) {
  const { t } = useI18n();
  return (
    <li className="catalog-row" data-catalog-builtin={props.id}>
      <div className="catalog-row-icon">
        <ItemIcon source={{ kind: "drawing", Drawing: props.icon }} size={20} />
      </div>
      <div className="catalog-row-body">
        <div className="catalog-row-title">
          <span className="catalog-name">{props.name}</span>
        </div>
        <RowTags tags={props.tags} activeTag={props.activeTag} onTag={props.onTag} />
      </div>
      <div className="catalog-row-actions">
        <button type="button" className="button-primary" data-catalog-activate onClick={props.onActivate}>
          {t("catalog.activate")}
        </button>
      </div>
    </li>
  );
}
