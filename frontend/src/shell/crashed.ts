// Set once a window's view failed to render: the popover then leaves its
// module services running until the reload.
let crashed = false;

export function markWindowCrashed(): void {
  crashed = true;
}

export function windowCrashed(): boolean {
  return crashed;
}
