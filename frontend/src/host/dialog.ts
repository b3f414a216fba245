import { invoke } from "./invoke";

// The desktop's own yes/no question; answers whether the user said yes.
export function askUser(message: string, title: string): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|ask", { message, title });
}
