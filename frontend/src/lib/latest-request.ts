// Keeps only the newest of overlapping requests: take a token with `begin`
// before asking, and use the answer only while `isCurrent(token)` holds.
export class LatestRequest {
  private counter = 0;

  begin(): number {
    this.counter += 1;
    return this.counter;
  }

  isCurrent(token: number): boolean {
    return token === this.counter;
  }

  cancel(): void {
    this.counter += 1;
  }
}
