import { useI18n } from "../../i18n";
import { NOTE_COLORS, type NoteColor } from "./model";
import "./note-colors.css";

// The note's paper: none or one of the six colours, as a radio group.
export function NoteColorPicker({ value, onPick }: { value: NoteColor | undefined; onPick: (color: NoteColor | null) => void }) {
  const { t } = useI18n();
  return (
    <div className="note-colors" role="radiogroup" aria-label={t("note.colorTitle")}>
      <button type="button" role="radio" className="note-swatch" aria-checked={value === undefined} onClick={() => onPick(null)}>
        {t("note.colorNone")}
      </button>
      {NOTE_COLORS.map((color) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={value === color}
          className={`note-swatch note-paper-${color}`}
          onClick={() => onPick(color)}
        >
          {t(`note.color.${color}`)}
        </button>
      ))}
    </div>
  );
}
