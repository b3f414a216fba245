import { lazy, Suspense } from "react";

const Buttons = lazy(() => import("./CalcHeaderActions"));

// The header's buttons arrive with their own chunk; the header waits for
// nothing meanwhile.
export function CalcHeaderActions() {
  return (
    <Suspense fallback={null}>
      <Buttons />
    </Suspense>
  );
}
