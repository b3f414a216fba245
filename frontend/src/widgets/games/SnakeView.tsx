import { GamePanel, type Game } from "./GamePanel";
import { advanceSnake, keySnake, SNAKE, SNAKE_KEYS, SNAKE_READY, type SnakeState } from "./model";
import { snakeStore } from "./stores";

const { cell } = SNAKE;

const snake: Game<SnakeState> = {
  id: "snake",
  width: SNAKE.columns * cell,
  height: SNAKE.rows * cell,
  store: snakeStore,
  initial: SNAKE_READY,
  status: (state) => state.status,
  score: (state) => state.score,
  advance: (state, carry, elapsed, now) => advanceSnake(state, carry, elapsed, Math.random, now),
  key: (state, key, now) => {
    const direction = SNAKE_KEYS[key];
    return direction === undefined ? null : keySnake(state, direction, Math.random, now);
  },
  press: (state, now) => (state.status === "playing" ? state : keySnake(state, "start", Math.random, now)),
  draw: (context, state, colours) => {
    context.clearRect(0, 0, SNAKE.columns * cell, SNAKE.rows * cell);
    context.fillStyle = colours.accent;
    context.fillRect(state.food[0] * cell + 3, state.food[1] * cell + 3, cell - 6, cell - 6);
    state.body.forEach(([x, y], index) => {
      context.fillStyle = index === 0 ? colours.accent : colours.foreground;
      context.fillRect(x * cell + 1, y * cell + 1, cell - 2, cell - 2);
    });
    context.fillStyle = colours.foreground;
    context.font = "600 12px monospace";
    context.textAlign = "right";
    context.fillText(String(state.score), 294, 15);
  },
};

export default function SnakeView() {
  return <GamePanel game={snake} />;
}
