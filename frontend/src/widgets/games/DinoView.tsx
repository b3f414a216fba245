import { GamePanel, type Game } from "./GamePanel";
import { advanceRunner, finalScore, obstacleRect, pressRunner, RUNNER, RUNNER_READY, runnerRect, onGround, type RunnerState } from "./model";
import { dinoStore } from "./stores";

const dino: Game<RunnerState> = {
  id: "dino",
  width: RUNNER.width,
  height: RUNNER.height,
  store: dinoStore,
  initial: RUNNER_READY,
  status: (state) => state.status,
  score: (state) => finalScore(state.score),
  advance: (state, carry, elapsed, now) => advanceRunner(state, carry, elapsed, Math.random, now),
  key: (state, key, now) => (key === " " || key === "ArrowUp" ? pressRunner(state, now) : null),
  press: pressRunner,
  draw: (context, state, colours) => {
    context.clearRect(0, 0, RUNNER.width, RUNNER.height);
    context.fillStyle = colours.muted;
    context.fillRect(0, 99, RUNNER.width, 2);
    for (const obstacle of state.obstacles) {
      const rect = obstacleRect(obstacle);
      context.fillRect(rect.x, rect.y, rect.width, rect.height);
    }
    const runner = runnerRect(state);
    context.fillStyle = onGround(state) ? colours.foreground : colours.accent;
    context.fillRect(runner.x, runner.y, runner.width, runner.height);
    context.fillStyle = colours.foreground;
    context.font = "600 12px monospace";
    context.textAlign = "right";
    context.fillText(String(finalScore(state.score)).padStart(4, "0"), 312, 16);
  },
};

export default function DinoView() {
  return <GamePanel game={dino} />;
}
