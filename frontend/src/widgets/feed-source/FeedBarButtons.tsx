import { RefreshCw, Settings2 } from "../../ui/lucide";

// The refresh and source-editor buttons of a feed widget's bar.
export function FeedBarButtons(props: {
  refreshLabel: string;
  configureLabel: string;
  canRefresh: boolean;
  loading: boolean;
  onRefresh: () => void;
  editing: boolean;
  onEditing: (editing: boolean) => void;
}) {
  return (
    <>
      <button
        type="button"
        className="icon-button"
        title={props.refreshLabel}
        aria-label={props.refreshLabel}
        disabled={!props.canRefresh || props.loading}
        onClick={props.onRefresh}
      >
        <RefreshCw size={14} className={props.loading ? "spin" : undefined} />
      </button>
      <button
        type="button"
        className={`icon-button${props.editing ? " active" : ""}`}
        title={props.configureLabel}
        aria-label={props.configureLabel}
        aria-pressed={props.editing}
        onClick={() => props.onEditing(!props.editing)}
      >
        <Settings2 size={14} />
      </button>
    </>
  );
}
