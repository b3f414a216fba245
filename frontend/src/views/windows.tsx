import { Placeholder } from "./Placeholder";

// FIXME: stand-ins of the views that arrive with their own features.

export function OverlayView(props: { id: string }) {
  return <Placeholder view="overlay" params={props} />;
}

export function AlertBanner(props: { monitor: number | null }) {
  return <Placeholder view="alert" params={props} />;
}

export function AlarmBlockCard(props: { monitor: number | null }) {
  return <Placeholder view="alarm-block" params={props} />;
}

export function AlarmOmegaNotice(props: { monitor: number | null }) {
  return <Placeholder view="alarm-omega" params={props} />;
}

export { RailMenuWindow } from "./rail-menu/RailMenuWindow";
