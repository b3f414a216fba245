import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { firstWeekday, keyTarget, monthGrid, parseDay, shiftMonth, weekdayInitials, weekLocale } from "../lib/dates";
import { ChevronLeft, ChevronRight } from "./lucide";
import "./day-grid.css";

export interface DayGridProps {
  // The day shown chosen, "YYYY-MM-DD".
  value: string;
  // The first day that can be picked.
  min?: string;
  locale: string;
  label: string;
  prevLabel: string;
  nextLabel: string;
  onPick: (day: string) => void;
}

const monthOf = (day: string): [number, number] => {
  const parsed = parseDay(day);
  const date = new Date();
  return parsed ? [parsed.year, parsed.month] : [date.getFullYear(), date.getMonth() + 1];
};

// A month of days to pick one from, drawn by the page in its theme: a click
// or Enter picks at once; arrows, Home, End, PageUp and PageDown move the
// focus; the week starts on the locale's first day.
export function DayGrid(props: DayGridProps) {
  const [focused, setFocused] = useState(props.value);
  const [shown, setShown] = useState(() => monthOf(props.value));
  const grid = useRef<HTMLDivElement>(null);
  const focusAfter = useRef(false);
  const firstDay = firstWeekday(weekLocale(props.locale));
  const weeks = monthGrid(shown[0], shown[1], firstDay);
  const title = new Intl.DateTimeFormat(props.locale, { month: "long", year: "numeric" }).format(new Date(shown[0], shown[1] - 1, 1, 12));
  const dayName = new Intl.DateTimeFormat(props.locale, { weekday: "long", day: "numeric", month: "long", year: "numeric" });
  const inGrid = (day: string) => weeks.some((week) => week.some((cell) => cell.date === day && cell.inMonth));
  const tabDay = inGrid(focused) ? focused : weeks.flat().find((cell) => cell.inMonth)!.date;
  const allowed = (day: string) => props.min === undefined || day >= props.min;

  useEffect(() => {
    if (!focusAfter.current) return;
    focusAfter.current = false;
    grid.current?.querySelector<HTMLButtonElement>(`[data-day="${focused}"]`)?.focus();
  });

  const onKey = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    if (event.key === "Enter") {
      event.preventDefault();
      if (allowed(tabDay)) props.onPick(tabDay);
      return;
    }
    const target = keyTarget(tabDay, event.key);
    if (target === null) return;
    event.preventDefault();
    focusAfter.current = true;
    setFocused(target);
    setShown(monthOf(target));
  };

  return (
    <div className="day-grid" role="group" aria-label={props.label}>
      <div className="day-grid-nav">
        <button type="button" className="icon-button" aria-label={props.prevLabel} onClick={() => setShown(shiftMonth(shown[0], shown[1], -1))}>
          <ChevronLeft size={14} aria-hidden="true" />
        </button>
        <span className="day-grid-title" aria-live="polite">
          {title}
        </span>
        <button type="button" className="icon-button" aria-label={props.nextLabel} onClick={() => setShown(shiftMonth(shown[0], shown[1], 1))}>
          <ChevronRight size={14} aria-hidden="true" />
        </button>
      </div>
      <div className="day-grid-days" role="grid" ref={grid} onKeyDown={onKey}>
        <div className="day-grid-week" role="row">
          {weekdayInitials(props.locale, firstDay).map((initial, index) => (
            <span key={index} role="columnheader" className="day-grid-head">
              {initial}
            </span>
          ))}
        </div>
        {weeks.map((week) => (
          <div className="day-grid-week" role="row" key={week[0]!.date}>
            {week.map((cell) => {
              const parsed = parseDay(cell.date)!;
              return (
                <span role="gridcell" key={cell.date}>
                  <button
                    type="button"
                    data-day={cell.date}
                    className={cell.inMonth ? "day-grid-day" : "day-grid-day is-outside"}
                    tabIndex={cell.date === tabDay ? 0 : -1}
                    aria-pressed={cell.date === props.value}
                    aria-label={dayName.format(new Date(parsed.year, parsed.month - 1, parsed.day, 12))}
                    disabled={!allowed(cell.date)}
                    onClick={() => props.onPick(cell.date)}
                  >
                    {cell.day}
                  </button>
                </span>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}
