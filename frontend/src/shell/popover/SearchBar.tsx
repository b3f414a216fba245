import { Search } from "../../ui/lucide";
import { useI18n } from "../../i18n";

// The search bar under the tabs (when the settings show it); the tour's
// search step points at it as it does at the head's search button.
// Typing a printable character on the bar opens the palette with it.
export function SearchBar({ onOpen }: { onOpen: (query: string) => void }) {
  const { t } = useI18n();
  return (
    <button
      type="button"
      className="search-bar"
      data-search-bar
      data-tour-id="search"
      onClick={() => onOpen("")}
      onKeyDown={(event) => {
        if (event.key.length !== 1 || event.key === " " || event.ctrlKey || event.altKey || event.metaKey) return;
        event.preventDefault();
        onOpen(event.key);
      }}
    >
      <Search size={14} aria-hidden="true" />
      <span>{t("command.placeholder")}</span>
      <kbd>Ctrl+K</kbd>
    </button>
  );
}
