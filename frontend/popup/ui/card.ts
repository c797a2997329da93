/** The card look of the settings rows and the form's field group: rounded, with a hairline. */
export const cardStyle = "rounded-tile bg-card shadow-card";
