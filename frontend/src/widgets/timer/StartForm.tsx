import { Play } from "../../ui/lucide";
import { useI18n } from "../../i18n";

// A timer's duration and label, and its start button: the widget's and the
// launcher's popup's form.
export function TimerStartForm(props: {
  duration: string;
  label: string;
  full: boolean;
  autoFocus?: boolean;
  onDuration: (value: string) => void;
  onLabel: (value: string) => void;
  onSubmit: () => void;
}) {
  const { t } = useI18n();
  return (
    <form
      className="timer-form"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSubmit();
      }}
    >
      <input
        autoFocus={props.autoFocus}
        className="timer-duration"
        aria-label={t("timer.duration")}
        placeholder={t("timer.durationPlaceholder")}
        value={props.duration}
        onChange={(event) => props.onDuration(event.target.value)}
      />
      <input
        className="timer-label"
        aria-label={t("timer.label")}
        placeholder={t("timer.labelPlaceholder")}
        value={props.label}
        onChange={(event) => props.onLabel(event.target.value)}
      />
      <button type="submit" className="timer-start" disabled={props.full}>
        <Play size={14} />
        {t("timer.start")}
      </button>
    </form>
  );
}
