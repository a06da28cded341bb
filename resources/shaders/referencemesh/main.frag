#version 120
// Reference surface, smooth shading: light 0 with the front material (diffuse times the vertex colour or texture,
// specular highlight), both sides lit, and the mask shown as a blue tint scaled by maskingIntensity.
uniform int useTexture;
uniform float maskingIntensity;
uniform sampler2D colorTexture;
varying vec3 eyePosition;
varying vec3 eyeNormal;
varying float maskValue;

void main()
{
    vec3 normal = normalize(eyeNormal);
    vec3 toEye = normalize(-eyePosition);
    if (dot(normal, toEye) < 0.0)
        normal = -normal;
    vec4 light = gl_LightSource[0].position;
    vec3 toLight = normalize(light.w == 0.0 ? light.xyz : light.xyz - eyePosition);
    float diffuse = max(dot(normal, toLight), 0.0);
    vec3 halfway = normalize(toLight + toEye);
    float specular = diffuse > 0.0 ? pow(max(dot(normal, halfway), 0.0), max(gl_FrontMaterial.shininess, 1.0)) : 0.0;

    vec3 base = gl_FrontMaterial.diffuse.rgb * gl_Color.rgb;
    if (useTexture != 0)
        base *= texture2D(colorTexture, gl_TexCoord[0].st).rgb;
    vec3 color = base * (0.25 + 0.75 * diffuse) + gl_FrontMaterial.specular.rgb * specular * 0.6;
    float tint = clamp(maskValue * maskingIntensity, 0.0, 1.0);
    color = mix(color, vec3(0.16, 0.32, 0.85) * (0.4 + 0.6 * diffuse), tint * 0.8);
    gl_FragColor = vec4(color, 1.0);
}
