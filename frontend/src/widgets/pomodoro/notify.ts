// The end-of-phase notification goes through the notification schedule: one
// owner's complete list, merged there with the other owners' and handed to
// the back end. Until boot provides that schedule, or while the back end
// cannot deliver it, the widget tells the user the notice is not available.

export interface ScheduledNotification {
  id: string;
  atMs: number;
  title: string;
  body: string;
}

export interface NotificationSchedule {
  available(): boolean;
  // Called whenever available() may have changed.
  subscribe(listener: () => void): () => void;
  setScheduledNotifications(owner: string, items: ScheduledNotification[]): Promise<void>;
}

const unavailable: NotificationSchedule = {
  available: () => false,
  subscribe: () => () => {},
  setScheduledNotifications: () => Promise.resolve(),
};

let schedule: NotificationSchedule = unavailable;

export const notificationSchedule = (): NotificationSchedule => schedule;

// Stable forms for useSyncExternalStore (the schedule is provided before any view renders).
export const subscribeSchedule = (listener: () => void): (() => void) => schedule.subscribe(listener);
export const scheduleAvailable = (): boolean => schedule.available();

// Set at boot once the notification schedule exists.
export function provideNotificationSchedule(next: NotificationSchedule): void {
  schedule = next;
}

// The id under which a scheduled notification comes back in "notification-fired".
export const scheduledId = (owner: string, id: string): string => `${owner}:${id}`;
