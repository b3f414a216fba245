import { describe, expect, it } from "vitest";
import {
  accumulate,
  advanceRunner,
  advanceSnake,
  freeCells,
  keySnake,
  overlaps,
  pressRunner,
  recordBest,
  RUNNER_READY,
  SNAKE,
  SNAKE_READY,
  startSnake,
  stepRunner,
  stepSnake,
  STEP_MS,
  type Cell,
  type RunnerState,
  type SnakeState,
} from "./model";

const half = () => 0.5;
const first = () => 0;

// A fake clock: frames of a given length, the time handed to every call.
function frames<S>(
  advance: (state: S, carry: number, elapsed: number, now: number) => { state: S; carry: number },
  state: S,
  count: number,
  frameMs: number,
  start = 0,
) {
  let carry = 0;
  let now = start;
  for (let frame = 0; frame < count; frame += 1) {
    now += frameMs;
    ({ state, carry } = advance(state, carry, frameMs, now));
  }
  return { state, now };
}

describe("shared rules", () => {
  it.each([
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 9, y: 9, width: 5, height: 5 }, true],
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 10, y: 0, width: 5, height: 5 }, false],
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 0, y: 10, width: 5, height: 5 }, false],
    [{ x: 0, y: 0, width: 10, height: 10 }, { x: 2, y: 2, width: 2, height: 2 }, true],
  ])("overlap of %j and %j is %s", (a, b, hit) => {
    expect(overlaps(a, b)).toBe(hit);
    expect(overlaps(b, a)).toBe(hit);
  });

  it.each([
    [0, 8, 0, 8],
    [0, STEP_MS * 2.5, 2, STEP_MS * 0.5],
    [STEP_MS * 0.5, STEP_MS * 0.5, 1, 0],
    [0, 60_000, 5, 0],
    [0, -40, 0, 0],
  ])("carry %d and %d ms elapsed give %d steps", (carry, elapsed, steps, rest) => {
    const result = accumulate(carry, elapsed);
    expect(result.steps).toBe(steps);
    expect(result.carry).toBeCloseTo(rest, 9);
  });

  it("keeps the best only when beaten", () => {
    const stored = { version: 1, best: 12, bestDate: "1/2/2026" };
    expect(recordBest(stored, 12, "3/4/2026")).toBeNull();
    expect(recordBest(stored, 13, "3/4/2026")).toEqual({ version: 1, best: 13, bestDate: "3/4/2026" });
  });
});

describe("runner", () => {
  const playing = pressRunner(RUNNER_READY, 0);
  const advance = (state: RunnerState, carry: number, elapsed: number, now: number) => advanceRunner(state, carry, elapsed, half, now);

  it("runs 60 steps a second whatever the frame rate", () => {
    const at60 = frames(advance, { ...playing, obstacles: [{ x: 9999, width: 1, height: 1 }] }, 60, 1000 / 60).state;
    const at144 = frames(advance, { ...playing, obstacles: [{ x: 9999, width: 1, height: 1 }] }, 144, 1000 / 144).state;
    // One second is 60 steps, give or take the step that rounding leaves in the carry.
    for (const state of [at60, at144]) {
      expect(state.score).toBeGreaterThan(0.15 * 59 - 1e-9);
      expect(state.score).toBeLessThan(0.15 * 60 + 1e-9);
      expect(state.speed).toBeCloseTo(3.2 + state.score * 0.02, 9);
    }
  });

  it("does not make obstacles jump after a long pause", () => {
    const state = { ...playing, obstacles: [{ x: 300, width: 10, height: 20 }] };
    const after = advance(state, 0, 10_000, 10_000).state;
    expect(after.score).toBeCloseTo(0.75, 6);
    expect(after.obstacles[0]!.x).toBeGreaterThan(280);
  });

  it("ends the game on a hit and not when the runner clears the obstacle", () => {
    const obstacle = { x: 49, width: 10, height: 20 };
    const hit = stepRunner({ ...playing, obstacles: [obstacle] }, half, 777);
    expect([hit.status, hit.overAt]).toEqual(["over", 777]);
    const high = stepRunner({ ...playing, height: 40, velocity: 5, obstacles: [obstacle] }, half, 777);
    expect(high.status).toBe("playing");
  });

  it("jumps only from the ground and comes back down", () => {
    const jumping = pressRunner(playing, 0);
    expect(jumping.velocity).toBe(13);
    const inAir = stepRunner(jumping, half, 0);
    expect(inAir.height).toBeCloseTo(12.1, 6);
    expect(pressRunner(inAir, 0)).toBe(inAir);
    let state = inAir;
    for (let step = 0; step < 40; step += 1) state = stepRunner({ ...state, obstacles: [] }, () => 0.99, 0);
    expect([state.height, state.velocity]).toEqual([0, 0]);
  });

  it("adds obstacles at the spawn point with the spacing rule and drops gone ones", () => {
    const spawned = stepRunner(playing, first, 0);
    expect(spawned.obstacles).toEqual([{ x: 330 - spawned.speed, width: 10, height: 16 }]);
    const gone = stepRunner({ ...playing, obstacles: [{ x: -14, width: 10, height: 16 }] }, first, 0);
    expect(gone.obstacles).toHaveLength(1);
    expect(gone.obstacles[0]!.x).toBeCloseTo(330 - gone.speed, 6);
  });

  it("restarts only more than 500 ms after losing", () => {
    const over: RunnerState = { ...playing, status: "over", overAt: 1000, score: 42 };
    expect(pressRunner(over, 1200)).toBe(over);
    expect(pressRunner(over, 1500)).toBe(over);
    expect(pressRunner(over, 1501)).toEqual({ ...RUNNER_READY, status: "playing" });
  });
});

describe("snake", () => {
  const playing = startSnake("right", first);

  it("starts moving right, even when asked for left, with the food on a free cell", () => {
    expect(startSnake("left", first)).toMatchObject({ direction: "right", food: [0, 0], status: "playing", score: 0 });
    expect(startSnake("up", () => 0.999).food).toEqual([19, 12]);
  });

  it("ignores the reverse and only the last key before a move counts", () => {
    let state = keySnake(playing, "up", first, 0);
    state = keySnake(state, "left", first, 0);
    const moved = stepSnake(state, first, 0);
    expect([moved.direction, moved.body[0]]).toEqual(["right", [11, 6]]);
    const up = stepSnake(keySnake(moved, "up", first, 0), first, 0);
    expect([up.direction, up.body[0]]).toEqual(["up", [11, 5]]);
  });

  it("moves every 120 ms with the fake clock", () => {
    const advance = (state: SnakeState, carry: number, elapsed: number, now: number) => advanceSnake(state, carry, elapsed, first, now);
    const { state } = frames(advance, { ...playing, food: [0, 12] as Cell }, 30, 1000 / 60);
    expect(state.body[0]).toEqual([14, 6]);
  });

  it("grows and scores on eating, moving the food to a free cell", () => {
    const state = stepSnake({ ...playing, food: [11, 6] }, first, 0);
    expect(state.body).toEqual([
      [11, 6],
      [10, 6],
      [9, 6],
      [8, 6],
    ]);
    expect([state.score, state.food]).toEqual([1, [0, 0]]);
  });

  it.each([
    ["the wall", { ...playing, body: [[19, 6] as Cell, [18, 6] as Cell, [17, 6] as Cell] }],
    [
      "its body",
      {
        ...playing,
        direction: "up" as const,
        requested: "left" as const,
        body: [
          [5, 5],
          [5, 6],
          [4, 6],
          [4, 5],
          [4, 4],
        ] as Cell[],
      },
    ],
  ])("dies on %s", (_name, state) => {
    const next = stepSnake(state, first, 321);
    expect([next.status, next.overAt]).toEqual(["over", 321]);
  });

  it("may move into the cell its tail leaves, but not when it eats there", () => {
    const loop: SnakeState = {
      ...playing,
      direction: "up",
      requested: "left",
      body: [
        [5, 5],
        [5, 6],
        [4, 6],
        [4, 5],
      ] as Cell[],
      food: [0, 0],
    };
    expect(stepSnake(loop, first, 0).status).toBe("playing");
    expect(stepSnake({ ...loop, food: [4, 5] }, first, 0).status).toBe("over");
  });

  it("keeps the food in place when the grid is full", () => {
    const all = freeCells([]);
    const body = all.filter((cell) => !(cell[0] === 0 && cell[1] === 0));
    const full: SnakeState = {
      ...playing,
      direction: "left",
      requested: "left",
      body: [[1, 0], ...body.filter((c) => !(c[0] === 1 && c[1] === 0))],
      food: [0, 0],
    };
    const next = stepSnake(full, first, 0);
    expect(next.status).toBe("playing");
    expect(next.body).toHaveLength(SNAKE.columns * SNAKE.rows);
    expect(next.food).toEqual([0, 0]);
  });

  it("starts on a key or restarts after 500 ms", () => {
    expect(keySnake(SNAKE_READY, "start", first, 0).direction).toBe("right");
    expect(keySnake(SNAKE_READY, "down", first, 0).direction).toBe("down");
    const over: SnakeState = { ...playing, status: "over", overAt: 100 };
    expect(keySnake(over, "up", first, 400)).toBe(over);
    expect(keySnake(over, "up", first, 601)).toMatchObject({ status: "playing", direction: "up" });
  });
});
