// A gate that work waits at while a promise is unsettled; it opens, either
// way, once that promise settles. A later hold replaces an earlier one.
export class Hold {
  private gate: Promise<void> | null = null;

  until(promise: Promise<unknown>): void {
    const gate: Promise<void> = promise.then(
      () => undefined,
      () => undefined,
    );
    this.gate = gate;
    void gate.then(() => {
      if (this.gate === gate) this.gate = null;
    });
  }

  // What to wait for, or null while open.
  current(): Promise<void> | null {
    return this.gate;
  }
}
