// Placeholder until the exercise drawings land: no drawings, so every card shows its letter.
export const animations: Record<string, string> = {};

export const restingMoments: Record<string, number> = { hydration: 2 };

export function freezeAnimation(_element: Element, _key: string): void {}

export function playAnimation(_element: Element): void {}
