// The two games' rules: rectangles, the fixed-step accumulator, the runner
// and the snake. Pure functions of their state; randomness comes in.

export type Status = "ready" | "playing" | "over";
export type Random = () => number;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Touching edges do not collide.
export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

export const STEP_MS = 1000 / 60;
export const MAX_STEPS = 5;

// Whole steps in the elapsed time (clamped to 0 … 5 steps) plus the carry.
export function accumulate(carry: number, elapsed: number, step = STEP_MS, max = MAX_STEPS): { steps: number; carry: number } {
  const total = carry + Math.min(Math.max(elapsed, 0), step * max);
  const steps = Math.floor(total / step);
  return { steps, carry: total - steps * step };
}

// After losing, a restart waits this long.
export const RESTART_AFTER_MS = 500;

export const canRestart = (overAt: number, now: number): boolean => now - overAt > RESTART_AFTER_MS;

export interface Best {
  version: number;
  best: number;
  bestDate: string;
}

// The record after a game, or null when the score does not beat it.
export function recordBest(stored: Best, score: number, date: string): Best | null {
  return score > stored.best ? { ...stored, best: score, bestDate: date } : null;
}

// ---- Runner ----

export const RUNNER = {
  width: 320,
  height: 120,
  x: 28,
  runnerWidth: 20,
  runnerHeight: 22,
  top: 76,
  ground: 98,
  gravity: 0.9,
  jump: 13,
  baseSpeed: 3.2,
  scorePerStep: 0.15,
  speedPerScore: 0.02,
  spawnX: 330,
};

export interface Obstacle {
  x: number;
  width: number;
  height: number;
}

export interface RunnerState {
  status: Status;
  score: number;
  speed: number;
  height: number;
  velocity: number;
  obstacles: Obstacle[];
  overAt: number;
}

export const RUNNER_READY: RunnerState = { status: "ready", score: 0, speed: RUNNER.baseSpeed, height: 0, velocity: 0, obstacles: [], overAt: 0 };

export const runnerRect = (state: RunnerState): Rect => ({ x: RUNNER.x, y: RUNNER.top - state.height, width: RUNNER.runnerWidth, height: RUNNER.runnerHeight });

export const obstacleRect = (obstacle: Obstacle): Rect => ({
  x: obstacle.x,
  y: RUNNER.ground - obstacle.height,
  width: obstacle.width,
  height: obstacle.height,
});

export const onGround = (state: RunnerState): boolean => state.height === 0 && state.velocity === 0;

export function stepRunner(state: RunnerState, random: Random, now: number): RunnerState {
  let { height, velocity } = state;
  if (velocity !== 0 || height !== 0) {
    velocity -= RUNNER.gravity;
    height += velocity;
    if (height <= 0) {
      height = 0;
      velocity = 0;
    }
  }
  if (state.status !== "playing") return { ...state, height, velocity };
  const score = state.score + RUNNER.scorePerStep;
  const speed = RUNNER.baseSpeed + score * RUNNER.speedPerScore;
  let obstacles = state.obstacles;
  const last = obstacles[obstacles.length - 1];
  if (last === undefined || last.x < RUNNER.width - (150 + random() * 120)) {
    obstacles = [...obstacles, { x: RUNNER.spawnX, width: 10 + Math.round(random() * 8), height: 16 + Math.round(random() * 18) }];
  }
  obstacles = obstacles.map((obstacle) => ({ ...obstacle, x: obstacle.x - speed })).filter((obstacle) => obstacle.x + obstacle.width > -5);
  const next: RunnerState = { ...state, score, speed, height, velocity, obstacles };
  const runner = runnerRect(next);
  if (obstacles.some((obstacle) => overlaps(runner, obstacleRect(obstacle)))) return { ...next, status: "over", overAt: now };
  return next;
}

// Space, ArrowUp or a press: start, jump from the ground, or play again.
export function pressRunner(state: RunnerState, now: number): RunnerState {
  if (state.status === "ready") return { ...RUNNER_READY, status: "playing" };
  if (state.status === "over") return canRestart(state.overAt, now) ? { ...RUNNER_READY, status: "playing" } : state;
  return onGround(state) ? { ...state, velocity: RUNNER.jump } : state;
}

export const finalScore = (score: number): number => Math.floor(score);

// ---- Snake ----

export const SNAKE = { cell: 15, columns: 20, rows: 13, moveMs: 120 };

export type Direction = "up" | "down" | "left" | "right";
export type Cell = [number, number];

export interface SnakeState {
  status: Status;
  body: Cell[];
  direction: Direction;
  requested: Direction;
  food: Cell;
  score: number;
  overAt: number;
}

const OPPOSITE: Record<Direction, Direction> = { up: "down", down: "up", left: "right", right: "left" };
const DELTA: Record<Direction, Cell> = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };

const same = (a: Cell, b: Cell) => a[0] === b[0] && a[1] === b[1];

export function freeCells(body: readonly Cell[]): Cell[] {
  const cells: Cell[] = [];
  for (let y = 0; y < SNAKE.rows; y += 1) {
    for (let x = 0; x < SNAKE.columns; x += 1) if (!body.some((part) => part[0] === x && part[1] === y)) cells.push([x, y]);
  }
  return cells;
}

const pick = (cells: Cell[], random: Random): Cell | undefined => cells[Math.min(cells.length - 1, Math.floor(random() * cells.length))];

export const SNAKE_READY: SnakeState = {
  status: "ready",
  body: [
    [10, 6],
    [9, 6],
    [8, 6],
  ],
  direction: "right",
  requested: "right",
  food: [0, 0],
  score: 0,
  overAt: 0,
};

export function startSnake(direction: Direction, random: Random): SnakeState {
  const heading = direction === "left" ? "right" : direction;
  const body = SNAKE_READY.body.map((cell): Cell => [cell[0], cell[1]]);
  return { ...SNAKE_READY, status: "playing", body, direction: heading, requested: heading, food: pick(freeCells(body), random) ?? [0, 0] };
}

export function stepSnake(state: SnakeState, random: Random, now: number): SnakeState {
  if (state.status !== "playing") return state;
  const direction = state.requested === OPPOSITE[state.direction] ? state.direction : state.requested;
  const [dx, dy] = DELTA[direction];
  const head: Cell = [state.body[0]![0] + dx, state.body[0]![1] + dy];
  const eats = same(head, state.food);
  const blocking = eats ? state.body : state.body.slice(0, -1);
  const outside = head[0] < 0 || head[1] < 0 || head[0] >= SNAKE.columns || head[1] >= SNAKE.rows;
  if (outside || blocking.some((part) => same(part, head))) return { ...state, direction, status: "over", overAt: now };
  const body = eats ? [head, ...state.body] : [head, ...state.body.slice(0, -1)];
  if (!eats) return { ...state, direction, body };
  return { ...state, direction, body, score: state.score + 1, food: pick(freeCells(body), random) ?? state.food };
}

// A direction key (Space is "start"): start, steer, or start again.
export function keySnake(state: SnakeState, direction: Direction | "start", random: Random, now: number): SnakeState {
  const heading = direction === "start" ? "right" : direction;
  if (state.status === "ready") return startSnake(heading, random);
  if (state.status === "over") return canRestart(state.overAt, now) ? startSnake(heading, random) : state;
  return direction === "start" ? state : { ...state, requested: direction };
}

export const SNAKE_KEYS: Record<string, Direction | "start"> = {
  ArrowUp: "up",
  ArrowDown: "down",
  ArrowLeft: "left",
  ArrowRight: "right",
  w: "up",
  a: "left",
  s: "down",
  d: "right",
  W: "up",
  A: "left",
  S: "down",
  D: "right",
  " ": "start",
};

// ---- Frames ----

export interface Advanced<S> {
  state: S;
  carry: number;
}

export function advanceRunner(state: RunnerState, carry: number, elapsed: number, random: Random, now: number): Advanced<RunnerState> {
  const { steps, carry: rest } = accumulate(carry, elapsed);
  let next = state;
  for (let step = 0; step < steps; step += 1) next = stepRunner(next, random, now);
  return { state: next, carry: rest };
}

export function advanceSnake(state: SnakeState, carry: number, elapsed: number, random: Random, now: number): Advanced<SnakeState> {
  if (state.status !== "playing") return { state, carry: 0 };
  const { steps, carry: rest } = accumulate(carry, elapsed, SNAKE.moveMs);
  let next = state;
  for (let step = 0; step < steps && next.status === "playing"; step += 1) next = stepSnake(next, random, now);
  return { state: next, carry: rest };
}
