// The address fragment chooses the view: exactly "#splash" or "#overlay", anything else is
// the main window.
export type Route = "splash" | "overlay" | "main";

export function routeFor(hash: string): Route {
  if (hash === "#splash") return "splash";
  if (hash === "#overlay") return "overlay";
  return "main";
}
