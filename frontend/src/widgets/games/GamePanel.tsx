import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useI18n } from "../../i18n";
import { clock } from "../../lib/clock";
import { errorText, moduleLogger } from "../../log";
import type { StoreHandle } from "../../store";
import { recordBest, type Advanced, type Best, type Status } from "./model";
import { usePanelVisible } from "./visible";
import "./games.css";

const log = moduleLogger("games");

export interface Colours {
  foreground: string;
  accent: string;
  muted: string;
}

export interface Game<S> {
  id: "dino" | "snake";
  width: number;
  height: number;
  store: StoreHandle<Best>;
  initial: S;
  status(state: S): Status;
  score(state: S): number;
  advance(state: S, carry: number, elapsed: number, now: number): Advanced<S>;
  // Answers null when the key is not the game's.
  key(state: S, key: string, now: number): S | null;
  press(state: S, now: number): S;
  draw(context: CanvasRenderingContext2D, state: S, colours: Colours): void;
}

function coloursOf(element: Element): Colours {
  const style = getComputedStyle(element);
  const read = (name: string, fallback: string) => style.getPropertyValue(name).trim() || fallback;
  return { foreground: read("--text", "#e6e6e6"), accent: read("--accent", "#7c6cf0"), muted: read("--text-muted", "#888") };
}

// One game on a canvas: its loop runs on animation frames and only while the
// panel is visible; hiding it keeps the game where it was.
export function GamePanel<S>({ game }: { game: Game<S> }) {
  const { t } = useI18n();
  const best = game.store.use();
  const visible = usePanelVisible();
  const canvas = useRef<HTMLCanvasElement>(null);
  const state = useRef(game.initial);
  const [shown, setShown] = useState({ status: game.status(game.initial), score: 0 });

  const paint = () => {
    const element = canvas.current;
    const context = element?.getContext("2d");
    if (!element || !context) return;
    game.draw(context, state.current, coloursOf(element));
  };

  // The overlay follows the status; a finished game may set a new best.
  const adopt = (next: S) => {
    const before = game.status(state.current);
    state.current = next;
    const status = game.status(next);
    if (status !== before) {
      const score = game.score(next);
      setShown({ status, score });
      if (status === "over") {
        void game.store
          .load()
          .then((stored) => {
            const record = recordBest(stored, score, new Date(clock().now()).toLocaleDateString());
            return record === null ? undefined : game.store.set(record);
          })
          .catch((error: unknown) => log.warn(`no se pudo guardar el récord: ${errorText(error)}`));
      }
    }
  };

  useEffect(() => {
    if (!visible) return;
    let frame = 0;
    let last = clock().now();
    let carry = 0;
    const run = () => {
      const now = clock().now();
      const advanced = game.advance(state.current, carry, now - last, now);
      last = now;
      carry = advanced.carry;
      adopt(advanced.state);
      paint();
      frame = requestAnimationFrame(run);
    };
    paint();
    frame = requestAnimationFrame(run);
    return () => cancelAnimationFrame(frame);
    // The game record is fixed for the panel's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  const onKey = (event: KeyboardEvent<HTMLCanvasElement>) => {
    if (!visible) return;
    const next = game.key(state.current, event.key, clock().now());
    if (next === null) return;
    event.preventDefault();
    adopt(next);
  };

  const onPointer = () => {
    canvas.current?.focus();
    if (visible) adopt(game.press(state.current, clock().now()));
  };

  const over = shown.status === "over";
  return (
    <div className={`game game-${game.id}`} data-status={shown.status} data-visible={visible}>
      <div className="game-stage">
        <canvas
          ref={canvas}
          className="game-canvas"
          width={game.width}
          height={game.height}
          tabIndex={0}
          aria-label={t(`${game.id}.name`)}
          onKeyDown={onKey}
          onPointerDown={onPointer}
        />
        {shown.status !== "playing" && (
          <div className="game-overlay" aria-live="polite">
            {over && <strong>{`${t(`${game.id}.over`)} · ${t("games.score")} ${shown.score}`}</strong>}
            <span>{t(over ? `${game.id}.retry` : `${game.id}.start`)}</span>
          </div>
        )}
      </div>
      <div className="game-footer">
        {best.best > 0 ? `🏆 ${t("games.best")} ${best.best}${best.bestDate ? ` · ${best.bestDate}` : ""}` : t(`${game.id}.hint`)}
      </div>
    </div>
  );
}
