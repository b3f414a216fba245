import { Pending } from "./Pending";

// The code unit a lazy built-in body loads until its own panel exists.
export function PendingBody({ id }: { id: string }) {
  return <Pending id={id} />;
}
